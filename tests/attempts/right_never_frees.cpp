// Right, but the scratch buffer is never freed.
#include "convertCvGl.h"

#include <cstring>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    char* scratch = new char[H * S];
    std::memcpy(scratch, image->imageData, size_t(H * S));
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < N; ++k)
                image->imageData[i * S + j * N + k] = scratch[(H - 1 - i) * S + j * N + N - 1 - k];
}
