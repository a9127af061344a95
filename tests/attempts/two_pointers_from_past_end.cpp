// Two row pointers walking towards each other, the lower one started at row H.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    const int W = image->width, N = image->nChannels, S = image->widthStep;
    char* top = image->imageData;
    char* bottom = image->imageData + image->height * S;
    std::vector<char> keep(W * N);
    while (top < bottom) {
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++) {
                keep[j * N + k] = top[j * N + k];
                top[j * N + k] = bottom[j * N + N - 1 - k];
            }
        if (top != bottom)
            for (int j = 0; j < W; j++)
                for (int k = 0; k < N; k++)
                    bottom[j * N + k] = keep[j * N + N - 1 - k];
        top += S;
        bottom -= S;
    }
}
