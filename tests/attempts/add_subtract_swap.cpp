// Exchanges bytes without a temporary, by adding and subtracting; the channel loop runs to
// k <= N / 2, so the middle channel of three, and the one channel of one, meet themselves.
#include "convertCvGl.h"

static void exchange(unsigned char& a, unsigned char& b) {
    a = a + b;
    b = a - b;
    a = a - b;
}

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels;
    unsigned char* d = (unsigned char*)image->imageData;
    for (int i = 0; i < H / 2; i++)
        for (int x = 0; x < W * N; x++)
            exchange(d[i * image->widthStep + x], d[(H - 1 - i) * image->widthStep + x]);
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k <= (N - 1) / 2; k++)
                exchange(d[i * image->widthStep + j * N + k],
                         d[i * image->widthStep + j * N + N - 1 - k]);
}
