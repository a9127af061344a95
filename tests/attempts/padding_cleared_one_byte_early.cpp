// Rows swapped whole, channels reversed, then a step meant to clear each row's padding that
// starts one byte early, on the last pixel byte.
#include "convertCvGl.h"
#include <cstring>
#include <vector>
void convertCvGl(IplImage* im) {
    int H = im->height, W = im->width, N = im->nChannels, s = im->widthStep;
    std::vector<unsigned char> row(s);
    for (int i = 0; i < H / 2; i++) {
        char* a = im->imageData + i * s;
        char* b = im->imageData + (H - 1 - i) * s;
        memcpy(row.data(), a, s);
        memcpy(a, b, s);
        memcpy(b, row.data(), s);
    }
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++) {
            char* p = im->imageData + i * s + j * N;
            for (int k = 0; k < N / 2; k++) {
                char t = p[k];
                p[k] = p[N - 1 - k];
                p[N - 1 - k] = t;
            }
        }
    // an extra step meant to clear the padding, one pixel too early
    for (int i = 0; i < H; i++)
        if (s > W * N)
            im->imageData[i * s + W * N - 1] = 0;
}
