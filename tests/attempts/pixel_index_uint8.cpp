// Pixels walked with a uint8_t index, a byte being enough for "small" pictures.
#include "convertCvGl.h"

#include <cstdint>
#include <cstring>

void convertCvGl(IplImage* img) {
    int h = img->height, w = img->width, n = img->nChannels;
    char* src = new char[img->imageSize];
    std::memcpy(src, img->imageData, img->imageSize);
    for (int y = 0; y < h; ++y) {
        char* out = img->imageData + y * img->widthStep;
        const char* in = src + (h - 1 - y) * img->widthStep;
        for (uint8_t x = 0; x != w; ++x)
            for (int c = 0; c < n; ++c)
                out[x * n + c] = in[x * n + n - 1 - c];
    }
    delete[] src;
}
