// Right: a pool of 64 threads that take the pairs of rows one at a time from a shared counter,
// each with buffers of its own.
#include "convertCvGl.h"

#include <atomic>
#include <thread>
#include <vector>

static void worker(IplImage* img, std::atomic<int>* next) {
    int h = img->height, w = img->width, n = img->nChannels;
    std::vector<unsigned char> up(w * n), down(w * n);
    for (int i = (*next)++; i < (h + 1) / 2; i = (*next)++) {
        unsigned char* a = (unsigned char*)img->imageData + i * img->widthStep;
        unsigned char* b = (unsigned char*)img->imageData + (h - 1 - i) * img->widthStep;
        for (int j = 0; j < w; j++) {
            for (int k = 0; k < n; k++) {
                up[j * n + k] = b[j * n + (n - 1 - k)];
                down[j * n + k] = a[j * n + (n - 1 - k)];
            }
        }
        for (int x = 0; x < w * n; x++) {
            a[x] = up[x];
            b[x] = down[x];
        }
    }
}

void convertCvGl(IplImage* img) {
    std::atomic<int> next(0);
    std::vector<std::thread> pool;
    for (int t = 0; t < 64; t++)
        pool.push_back(std::thread(worker, img, &next));
    for (auto& t : pool)
        t.join();
}
