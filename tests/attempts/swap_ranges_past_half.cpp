// Rows exchanged in pairs with std::swap_ranges, then each pixel's channels reversed with
// std::reverse; the row loop runs one step too far (i <= H / 2).
#include "convertCvGl.h"

#include <algorithm>

void convertCvGl(IplImage* image) {
    const int H = image->height, N = image->nChannels;
    const int rowBytes = image->width * N;
    for (int i = 0; i <= H / 2; i++) {
        char* top = image->imageData + i * image->widthStep;
        char* bottom = image->imageData + (H - 1 - i) * image->widthStep;
        std::swap_ranges(top, top + rowBytes, bottom);
    }
    for (int i = 0; i < H; i++) {
        char* row = image->imageData + i * image->widthStep;
        for (int j = 0; j < image->width; j++) {
            std::reverse(row + j * N, row + (j + 1) * N);
        }
    }
}
