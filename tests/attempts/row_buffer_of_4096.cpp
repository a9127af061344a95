// A row buffer as long as the longest row its writer thought a picture could have; the copy
// into it is cut at its size, so the end of a longer row is never converted.
#include "convertCvGl.h"

#include <algorithm>
#include <cstring>

#define MAX_ROW 4096

void convertCvGl(IplImage* image) {
    unsigned char top[MAX_ROW], bottom[MAX_ROW];
    const int n = image->nChannels;
    const int rowBytes = std::min(image->width * n, MAX_ROW);
    for (int i = 0; i < image->height / 2; i++) {
        unsigned char* a = (unsigned char*)image->imageData + i * image->widthStep;
        unsigned char* b =
            (unsigned char*)image->imageData + (image->height - 1 - i) * image->widthStep;
        std::memcpy(top, a, rowBytes);
        std::memcpy(bottom, b, rowBytes);
        for (int x = 0; x + n <= rowBytes; x += n)
            for (int k = 0; k < n; k++) {
                a[x + k] = bottom[x + n - 1 - k];
                b[x + k] = top[x + n - 1 - k];
            }
    }
    if (image->height % 2 == 1) {
        unsigned char* m = (unsigned char*)image->imageData + image->height / 2 * image->widthStep;
        std::memcpy(top, m, rowBytes);
        for (int x = 0; x + n <= rowBytes; x += n)
            for (int k = 0; k < n; k++)
                m[x + k] = top[x + n - 1 - k];
    }
}
