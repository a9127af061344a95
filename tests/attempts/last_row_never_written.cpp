// A copy, and a row loop that stops one row early (i < H - 1).
#include "convertCvGl.h"

#include <cstdlib>
#include <cstring>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(image->imageSize));
    std::memcpy(copy, image->imageData, image->imageSize);
    unsigned char* data = reinterpret_cast<unsigned char*>(image->imageData);
    for (int i = 0; i < H - 1; ++i)
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < N; ++k)
                data[i * S + j * N + k] = copy[(H - 1 - i) * S + j * N + N - 1 - k];
    std::free(copy);
}
