// Pointers to the rows, in a vector made once with the height of the first picture.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* img) {
    static std::vector<unsigned char*> rows(img->height);
    const int H = img->height, W = img->width, N = img->nChannels;
    for (int i = 0; i < H; ++i)
        rows[i] = (unsigned char*)img->imageData + i * img->widthStep;
    std::vector<unsigned char> top(W * N), bottom(W * N);
    for (int i = 0; i < H / 2; ++i) {
        for (int x = 0; x < W * N; ++x) {
            top[x] = rows[i][x];
            bottom[x] = rows[H - 1 - i][x];
        }
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < N; ++k) {
                rows[i][j * N + k] = bottom[j * N + N - 1 - k];
                rows[H - 1 - i][j * N + k] = top[j * N + N - 1 - k];
            }
    }
    if (H % 2 == 1)
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < N / 2; ++k) {
                unsigned char t = rows[H / 2][j * N + k];
                rows[H / 2][j * N + k] = rows[H / 2][j * N + N - 1 - k];
                rows[H / 2][j * N + N - 1 - k] = t;
            }
}
