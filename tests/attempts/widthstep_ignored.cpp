// Wrong: rows taken as width * nChannels bytes one straight after the other.
#include "convertCvGl.h"

#include <cstdlib>
#include <cstring>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels;
    unsigned char* scratch = (unsigned char*)std::malloc(H * W * N);
    std::memcpy(scratch, image->imageData, H * W * N);
    unsigned char* data = (unsigned char*)image->imageData;
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++)
                data[(i * W + j) * N + k] = scratch[((H - 1 - i) * W + j) * N + (N - 1 - k)];
    std::free(scratch);
}
