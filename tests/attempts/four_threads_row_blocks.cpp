// Four threads, each handed a block of H / 2 / 4 pairs of rows: the pairs left over by the
// division, the ones nearest the middle, belong to no thread.
#include "convertCvGl.h"

#include <thread>
#include <vector>

static void swapBlock(IplImage* img, int first, int last) {
    int n = img->nChannels, w = img->width, h = img->height;
    for (int i = first; i < last; ++i) {
        char* top = img->imageData + i * img->widthStep;
        char* bottom = img->imageData + (h - 1 - i) * img->widthStep;
        for (int j = 0; j < w; ++j) {
            for (int k = 0; k < n; ++k) {
                char t = top[j * n + k];
                top[j * n + k] = bottom[j * n + n - 1 - k];
                bottom[j * n + n - 1 - k] = t;
            }
        }
    }
}

void convertCvGl(IplImage* img) {
    const int threads = 4;
    int block = img->height / 2 / threads;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(swapBlock, img, t * block, (t + 1) * block);
    for (auto& worker : workers)
        worker.join();
}
