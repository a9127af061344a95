// Right: whole rows of widthStep bytes exchanged with memcpy, then each pixel's channels
// reversed. The fill bytes move with their rows.
#include "convertCvGl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void convertCvGl(IplImage* image) {
    char* row = static_cast<char*>(std::malloc(size_t(image->widthStep)));
    for (int top = 0, bottom = image->height - 1; top < bottom; ++top, --bottom) {
        char* a = image->imageData + top * image->widthStep;
        char* b = image->imageData + bottom * image->widthStep;
        std::memcpy(row, a, size_t(image->widthStep));
        std::memcpy(a, b, size_t(image->widthStep));
        std::memcpy(b, row, size_t(image->widthStep));
    }
    std::free(row);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            char* pixel = image->imageData + y * image->widthStep + x * image->nChannels;
            std::reverse(pixel, pixel + image->nChannels);
        }
    }
}
