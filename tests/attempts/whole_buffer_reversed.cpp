// The whole buffer reversed byte by byte, which mirrors the rows and reverses the channels,
// then each row's pixels put back in their order, as the columns came mirrored too.
#include "convertCvGl.h"

#include <algorithm>

void convertCvGl(IplImage* image) {
    char* data = image->imageData;
    std::reverse(data, data + image->imageSize);
    const int n = image->nChannels, rowBytes = image->width * n;
    for (int i = 0; i < image->height; i++) {
        char* row = data + i * image->widthStep;
        for (int a = 0, b = image->width - 1; a < b; a++, b--)
            std::swap_ranges(row + a * n, row + a * n + n, row + b * n);
        (void)rowBytes;
    }
}
