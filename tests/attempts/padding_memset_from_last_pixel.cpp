// Each row's padding zeroed with memset from W * N - 1, the last pixel byte taken for the
// first fill byte.
#include "convertCvGl.h"

#include <cstring>
#include <vector>

void convertCvGl(IplImage* image) {
    int h = image->height, w = image->width, n = image->nChannels, step = image->widthStep;
    std::vector<unsigned char> src(image->imageData, image->imageData + image->imageSize);
    for (int y = 0; y < h; y++) {
        unsigned char* dst = (unsigned char*)image->imageData + y * step;
        const unsigned char* s = &src[(h - 1 - y) * step];
        for (int x = 0; x < w; x++)
            for (int c = 0; c < n; c++)
                dst[x * n + c] = s[x * n + (n - 1 - c)];
        std::memset(dst + w * n - 1, 0, step - w * n + 1);
    }
}
