// Wrong: converted in place, reading imageData while it is being overwritten.
#include "convertCvGl.h"

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    char* d = image->imageData;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < N; ++k)
                d[i * S + j * N + k] = d[(H - 1 - i) * S + j * N + (N - 1 - k)];
}
