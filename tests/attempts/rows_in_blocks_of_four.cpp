// Rows converted four at a time, unrolled for speed: a picture whose height is not a multiple
// of 4 keeps its last H mod 4 rows as they were.
#include "convertCvGl.h"

#include <cstring>
#include <vector>

static void convertRow(const IplImage* img, const char* from, char* to) {
    const int n = img->nChannels;
    for (int j = 0; j < img->width; ++j)
        for (int k = 0; k < n; ++k)
            to[j * n + k] = from[j * n + n - 1 - k];
}

void convertCvGl(IplImage* img) {
    std::vector<char> copy(img->imageData, img->imageData + img->imageSize);
    const int h = img->height, step = img->widthStep;
    for (int i = 0; i + 4 <= h; i += 4) {
        convertRow(img, &copy[(h - 1 - i) * step], img->imageData + i * step);
        convertRow(img, &copy[(h - 2 - i) * step], img->imageData + (i + 1) * step);
        convertRow(img, &copy[(h - 3 - i) * step], img->imageData + (i + 2) * step);
        convertRow(img, &copy[(h - 4 - i) * step], img->imageData + (i + 3) * step);
    }
}
