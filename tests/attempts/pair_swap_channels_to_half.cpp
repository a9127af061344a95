// Pixels exchanged in pairs, row i with row H - 1 - i, the channels reversed as they go; the
// channel loop stops at N / 2, as it would to reverse one pixel's channels in place, so only
// half of each pair of channels is exchanged.
#include "convertCvGl.h"

#include <utility>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels;
    for (int i = 0; i < (H + 1) / 2; i++) {
        char* top = image->imageData + i * image->widthStep;
        char* bottom = image->imageData + (H - 1 - i) * image->widthStep;
        for (int j = 0; j < W; j++) {
            for (int k = 0; k < N / 2; k++) {
                std::swap(top[j * N + k], bottom[j * N + N - 1 - k]);
            }
        }
    }
}
