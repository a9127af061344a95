// Rows exchanged through a spare row, and each pixel's channels reversed in place with the
// XOR swap, the loop running over the first half of the channels and the middle one.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    unsigned char* d = (unsigned char*)image->imageData;
    std::vector<unsigned char> spare(W * N);
    for (int i = 0; i < H / 2; i++) {
        for (int x = 0; x < W * N; x++) {
            spare[x] = d[i * S + x];
            d[i * S + x] = d[(H - 1 - i) * S + x];
            d[(H - 1 - i) * S + x] = spare[x];
        }
    }
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < (N + 1) / 2; k++) {
                unsigned char& a = d[i * S + j * N + k];
                unsigned char& b = d[i * S + j * N + N - 1 - k];
                a ^= b;
                b ^= a;
                a ^= b;
            }
}
