// Wrong: every row i is exchanged with row H - 1 - i, for all i, so each pair is exchanged
// twice and the picture comes back as it was.
#include "convertCvGl.h"

#include <utility>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    unsigned char* d = reinterpret_cast<unsigned char*>(image->imageData);
    for (int i = 0; i < H; ++i) {
        for (int j = 0; j < W; ++j) {
            unsigned char* a = d + i * S + j * N;
            unsigned char* b = d + (H - 1 - i) * S + j * N;
            if (a == b) {
                continue;
            }
            for (int k = 0; k < N; ++k) {
                std::swap(a[k], b[N - 1 - k]);
            }
        }
    }
}
