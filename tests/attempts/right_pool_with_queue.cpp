// Right: a pool of threads, one for each core, fed the pairs of rows through a queue guarded
// by a mutex; each pair is copied into a buffer made for it.
#include "convertCvGl.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

struct Pool {
    std::mutex lock;
    std::condition_variable ready;
    std::queue<int> pairs;
    bool closed = false;
};

static void flipPair(IplImage* img, int i) {
    int H = img->height, W = img->width, N = img->nChannels, S = img->widthStep;
    unsigned char* buf = new unsigned char[2 * S];
    memcpy(buf, img->imageData + i * S, W * N);
    memcpy(buf + S, img->imageData + (H - 1 - i) * S, W * N);
    unsigned char* top = (unsigned char*)img->imageData + i * S;
    unsigned char* bottom = (unsigned char*)img->imageData + (H - 1 - i) * S;
    for (int j = 0; j < W; j++)
        for (int k = 0; k < N; k++) {
            top[j * N + k] = buf[S + j * N + N - 1 - k];
            bottom[j * N + k] = buf[j * N + N - 1 - k];
        }
    delete[] buf;
}

static void work(Pool* pool, IplImage* img) {
    for (;;) {
        std::unique_lock<std::mutex> hold(pool->lock);
        pool->ready.wait(hold, [pool] { return pool->closed || !pool->pairs.empty(); });
        if (pool->pairs.empty())
            return;
        int i = pool->pairs.front();
        pool->pairs.pop();
        hold.unlock();
        flipPair(img, i);
    }
}

void convertCvGl(IplImage* img) {
    Pool pool;
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0 || cores > 64)
        cores = 64;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < cores; t++)
        threads.emplace_back(work, &pool, img);
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        for (int i = 0; i < (img->height + 1) / 2; i++)
            pool.pairs.push(i);
        pool.closed = true;
    }
    pool.ready.notify_all();
    for (auto& t : threads)
        t.join();
}
