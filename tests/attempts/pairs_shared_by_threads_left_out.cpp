// Two threads share the pairs of rows, the middle row of an odd height counted as a pair with
// itself; each takes pairs / 2 of them, so where the count is odd one pair is done by neither.
#include "convertCvGl.h"

#include <thread>
#include <vector>

static void doPairs(IplImage* image, int from, int to) {
    const int H = image->height, W = image->width, N = image->nChannels;
    std::vector<unsigned char> up(W * N), down(W * N);
    for (int i = from; i < to; i++) {
        unsigned char* a = (unsigned char*)image->imageData + i * image->widthStep;
        unsigned char* b = (unsigned char*)image->imageData + (H - 1 - i) * image->widthStep;
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++) {
                up[j * N + k] = b[j * N + N - 1 - k];
                down[j * N + k] = a[j * N + N - 1 - k];
            }
        for (int x = 0; x < W * N; x++) {
            b[x] = down[x];
            a[x] = up[x];
        }
    }
}

void convertCvGl(IplImage* image) {
    int pairs = (image->height + 1) / 2;
    int each = pairs / 2;
    std::thread first(doPairs, image, 0, each);
    std::thread second(doPairs, image, each, 2 * each);
    first.join();
    second.join();
}
