// Right: the rows exchanged with std::swap_ranges, then each pixel's channels turned round with
// std::reverse.
#include "convertCvGl.h"

#include <algorithm>

void convertCvGl(IplImage* image) {
    const int rowBytes = image->width * image->nChannels;
    for (int i = 0; i < image->height / 2; ++i) {
        char* top = image->imageData + i * image->widthStep;
        char* bottom = image->imageData + (image->height - 1 - i) * image->widthStep;
        std::swap_ranges(top, top + rowBytes, bottom);
    }
    for (int i = 0; i < image->height; ++i) {
        char* row = image->imageData + i * image->widthStep;
        for (char* pixel = row; pixel < row + rowBytes; pixel += image->nChannels)
            std::reverse(pixel, pixel + image->nChannels);
    }
}
