// Right: std::async over 64 strips of the top half, each strip's rows exchanged with their
// mirrored partners through a copy of the pair.
#include "convertCvGl.h"

#include <future>
#include <vector>

using namespace std;

static void strip(IplImage* im, int from, int to) {
    const int H = im->height, N = im->nChannels, row = im->width * N;
    for (int i = from; i < to; ++i) {
        vector<unsigned char> a(row), b(row);
        unsigned char* p = reinterpret_cast<unsigned char*>(im->imageData + i * im->widthStep);
        unsigned char* q =
            reinterpret_cast<unsigned char*>(im->imageData + (H - 1 - i) * im->widthStep);
        for (int x = 0; x < row; x += N)
            for (int k = 0; k < N; ++k) {
                a[x + k] = q[x + N - 1 - k];
                b[x + k] = p[x + N - 1 - k];
            }
        copy(a.begin(), a.end(), p);
        if (q != p)
            copy(b.begin(), b.end(), q);
    }
}

void convertCvGl(IplImage* im) {
    const int pairs = (im->height + 1) / 2, parts = 64;
    vector<future<void>> done;
    for (int s = 0; s < parts; ++s) {
        int from = pairs * s / parts, to = pairs * (s + 1) / parts;
        done.push_back(async(launch::async, strip, im, from, to));
    }
    for (auto& f : done)
        f.get();
}
