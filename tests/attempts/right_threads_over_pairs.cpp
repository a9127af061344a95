// Right: pairs of rows exchanged by four threads, each taking every fourth pair.
#include "convertCvGl.h"

#include <thread>
#include <vector>

static void exchangePairs(IplImage* image, int first, int every) {
    const int H = image->height, W = image->width, N = image->nChannels;
    std::vector<char> top(W * N), bottom(W * N);
    for (int i = first; i < (H + 1) / 2; i += every) {
        char* a = image->imageData + i * image->widthStep;
        char* b = image->imageData + (H - 1 - i) * image->widthStep;
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++) {
                top[j * N + k] = b[j * N + N - 1 - k];
                bottom[j * N + k] = a[j * N + N - 1 - k];
            }
        for (int b2 = 0; b2 < W * N; b2++) {
            a[b2] = top[b2];
            b[b2] = bottom[b2];
        }
    }
}

void convertCvGl(IplImage* image) {
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; t++)
        workers.emplace_back(exchangePairs, image, t, 4);
    for (std::thread& worker : workers)
        worker.join();
}
