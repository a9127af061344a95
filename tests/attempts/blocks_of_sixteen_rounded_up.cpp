// Rows written in blocks of 16 bytes, the count rounded up so that the last few bytes are
// written too.
#include "convertCvGl.h"

#include <algorithm>
#include <cstring>

void convertCvGl(IplImage* img) {
    int h = img->height, w = img->width, ch = img->nChannels, ws = img->widthStep;
    char* copy = new char[img->imageSize];
    std::memcpy(copy, img->imageData, img->imageSize);
    char block[16];
    int blocks = (w * ch + 15) / 16;
    for (int y = 0; y < h; y++) {
        char* dst = img->imageData + y * ws;
        const char* src = copy + (h - 1 - y) * ws;
        for (int q = 0; q < blocks; q++) {
            std::memset(block, 0, sizeof block);
            for (int b = q * 16; b < std::min(q * 16 + 16, w * ch); b++)
                block[b - q * 16] = src[b / ch * ch + ch - 1 - b % ch];
            std::memcpy(dst + q * 16, block, 16);
        }
    }
    delete[] copy;
}
