// The columns walked in blocks of four, the bound rounded down to a whole block.
#include "convertCvGl.h"

#include <cstring>

void convertCvGl(IplImage* img) {
    int h = img->height, w = img->width, n = img->nChannels, ws = img->widthStep;
    unsigned char* old = new unsigned char[img->imageSize];
    std::memcpy(old, img->imageData, img->imageSize);
    unsigned char* d = (unsigned char*)img->imageData;
    int blocks = w & ~3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < blocks; x += 4)
            for (int b = 0; b < 4; ++b)
                for (int c = 0; c < n; ++c)
                    d[y * ws + (x + b) * n + c] = old[(h - 1 - y) * ws + (x + b) * n + n - 1 - c];
    delete[] old;
}
