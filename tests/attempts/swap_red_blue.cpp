// Rows mirrored through a copy, then red and blue exchanged with std::swap, where there are
// three channels or more.
#include "convertCvGl.h"

#include <cstring>
#include <utility>
#include <vector>

void convertCvGl(IplImage* img) {
    const int H = img->height, step = img->widthStep;
    std::vector<char> copy(img->imageData, img->imageData + img->imageSize);
    for (int i = 0; i < H; ++i) {
        std::memcpy(img->imageData + i * step, &copy[(H - 1 - i) * step], step);
    }
    if (img->nChannels >= 3) {
        for (int i = 0; i < H; ++i) {
            for (int j = 0; j < img->width; ++j) {
                char* p = img->imageData + i * step + j * img->nChannels;
                std::swap(p[0], p[2]);
            }
        }
    }
}
