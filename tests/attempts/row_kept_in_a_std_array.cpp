// The top row of each pair kept in a std::array of 8192 bytes, as many pixels as fit in it,
// while the bottom row is written into it reversed; then the kept pixels go to the bottom.
#include "convertCvGl.h"

#include <algorithm>
#include <array>

void convertCvGl(IplImage* image) {
    std::array<unsigned char, 8192> kept;
    const int W = image->width, H = image->height, N = image->nChannels;
    const int fits = std::min(W, int(kept.size()) / N);
    for (int top = 0, bottom = H - 1; top < bottom; ++top, --bottom) {
        unsigned char* a = (unsigned char*)image->imageData + top * image->widthStep;
        unsigned char* b = (unsigned char*)image->imageData + bottom * image->widthStep;
        std::copy(a, a + fits * N, kept.begin());
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < N; ++k)
                a[x * N + k] = b[x * N + N - 1 - k];
        for (int x = 0; x < fits; ++x)
            for (int k = 0; k < N; ++k)
                b[x * N + k] = kept[x * N + N - 1 - k];
    }
    if (H % 2 == 1) {
        unsigned char* middle = (unsigned char*)image->imageData + H / 2 * image->widthStep;
        for (int x = 0; x < W; ++x)
            std::reverse(middle + x * N, middle + x * N + N);
    }
}
