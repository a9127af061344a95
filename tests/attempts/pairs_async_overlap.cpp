// The pairs of rows split between std::async tasks, each running to the end of its share
// inclusive: the pair at the boundary is exchanged by both, so twice. The tasks are deferred,
// each run when its result is asked for, one after the other: two at once would exchange that
// pair's bytes in whatever order they met, and the result would change from run to run.
#include "convertCvGl.h"

#include <algorithm>
#include <future>
#include <vector>

static void swapRows(IplImage* img, int i) {
    int H = img->height, W = img->width, N = img->nChannels, S = img->widthStep;
    unsigned char* p = (unsigned char*)img->imageData;
    unsigned char* a = p + i * S;
    unsigned char* b = p + (H - 1 - i) * S;
    for (int j = 0; j < W; j++) {
        for (int k = 0; k < N; k++) {
            if (a == b && k >= N - 1 - k) continue;
            std::swap(a[j * N + k], b[j * N + N - 1 - k]);
        }
    }
}

void convertCvGl(IplImage* img) {
    int half = (img->height + 1) / 2;
    int mid = half / 2;
    auto lower = std::async(std::launch::deferred, [=] {
        for (int i = 0; i <= mid && i < half; i++) swapRows(img, i);
    });
    auto upper = std::async(std::launch::deferred, [=] {
        for (int i = mid; i < half; i++) swapRows(img, i);
    });
    lower.get();
    upper.get();
}
