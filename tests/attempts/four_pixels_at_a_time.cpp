// Four pixels converted at each step of the loop, unrolled for speed; the count of steps is
// W / 4.
#include "convertCvGl.h"

#include <vector>

static void pixel(const char* from, char* to, int n) {
    for (int k = 0; k < n; k++)
        to[k] = from[n - 1 - k];
}

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    std::vector<char> copy(image->imageData, image->imageData + image->imageSize);
    for (int i = 0; i < H; i++) {
        const char* src = copy.data() + (H - 1 - i) * S;
        char* dst = image->imageData + i * S;
        for (int q = 0; q < W / 4; q++) {
            const int j = 4 * q;
            pixel(src + j * N, dst + j * N, N);
            pixel(src + (j + 1) * N, dst + (j + 1) * N, N);
            pixel(src + (j + 2) * N, dst + (j + 2) * N, N);
            pixel(src + (j + 3) * N, dst + (j + 3) * N, N);
        }
    }
}
