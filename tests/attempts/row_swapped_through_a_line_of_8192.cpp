// Rows exchanged through one line buffer "big enough for any row" (8192 bytes), copying no
// more than it holds so as not to overrun it; then each pixel's channels reversed.
#include "convertCvGl.h"

#include <algorithm>
#include <cstring>

static unsigned char line[8192];

void convertCvGl(IplImage* img) {
    const int rowBytes = img->width * img->nChannels;
    const size_t kept = std::min(sizeof line, size_t(rowBytes));
    for (int i = 0; i < img->height / 2; i++) {
        char* top = img->imageData + i * img->widthStep;
        char* bottom = img->imageData + (img->height - 1 - i) * img->widthStep;
        memcpy(line, top, kept);
        memcpy(top, bottom, rowBytes);
        memcpy(bottom, line, kept);
    }
    for (int i = 0; i < img->height; i++) {
        char* row = img->imageData + i * img->widthStep;
        for (int j = 0; j < rowBytes; j += img->nChannels)
            std::reverse(row + j, row + j + img->nChannels);
    }
}
