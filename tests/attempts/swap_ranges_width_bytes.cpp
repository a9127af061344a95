// Rows exchanged in pairs with std::swap_ranges, then each pixel's channels reversed; the
// length of a row is given as width, where a row holds width * nChannels bytes.
#include "convertCvGl.h"

#include <algorithm>

void convertCvGl(IplImage* image) {
    const int H = image->height, N = image->nChannels;
    for (int i = 0; i < H / 2; i++) {
        char* rowA = image->imageData + i * image->widthStep;
        char* rowB = image->imageData + (H - 1 - i) * image->widthStep;
        std::swap_ranges(rowA, rowA + image->width, rowB);
    }
    for (int i = 0; i < H; i++) {
        char* row = image->imageData + i * image->widthStep;
        for (int j = 0; j < image->width; j++) {
            std::reverse(row + j * N, row + (j + 1) * N);
        }
    }
}
