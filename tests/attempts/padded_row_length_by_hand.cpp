// Each row's padding worked out by hand: the bytes it takes to reach the next multiple of 4.
#include "convertCvGl.h"

#include <algorithm>
#include <vector>

static int paddedRow(const IplImage* img) {
    int bytes = img->width * img->nChannels;
    int pad = (4 - bytes % 4) % 4;
    return bytes + pad;
}

void convertCvGl(IplImage* img) {
    int row = paddedRow(img);
    int h = img->height, n = img->nChannels;
    std::vector<char> tmp(img->imageData, img->imageData + row * h);
    for (int i = 0; i < h; ++i) {
        char* dst = img->imageData + i * row;
        const char* src = tmp.data() + (h - 1 - i) * row;
        std::copy(src, src + row, dst);
        for (int j = 0; j < img->width; ++j)
            std::reverse(dst + j * n, dst + j * n + n);
    }
}
