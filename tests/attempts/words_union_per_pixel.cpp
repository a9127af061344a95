// A union of a 32-bit word and four bytes, loaded at every pixel, its channels reversed in the
// bytes, stored back; the rows mirrored by swapping pairs with a loop of bytes.
#include "convertCvGl.h"

#include <cstdint>

union Pixel {
    uint32_t word;
    unsigned char b[4];
};

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    unsigned char* data = (unsigned char*)image->imageData;
    for (int i = 0; i < H / 2; ++i)
        for (int x = 0; x < W * N; ++x) {
            unsigned char t = data[i * S + x];
            data[i * S + x] = data[(H - 1 - i) * S + x];
            data[(H - 1 - i) * S + x] = t;
        }
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            Pixel p;
            p.word = *reinterpret_cast<uint32_t*>(data + i * S + j * N);
            for (int k = 0; k < N / 2; ++k) {
                unsigned char t = p.b[k];
                p.b[k] = p.b[N - 1 - k];
                p.b[N - 1 - k] = t;
            }
            *reinterpret_cast<uint32_t*>(data + i * S + j * N) = p.word;
        }
}
