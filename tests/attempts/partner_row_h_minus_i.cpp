// Row i exchanged with row H - i, its channels reversed on the way.
#include "convertCvGl.h"

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    unsigned char* d = (unsigned char*)image->imageData;
    for (int i = 0; i < (H + 1) / 2; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++) {
                unsigned char t = d[i * S + j * N + k];
                d[i * S + j * N + k] = d[(H - i) * S + j * N + N - 1 - k];
                d[(H - i) * S + j * N + N - 1 - k] = t;
            }
}
