// Right: two pointers walk in from both ends of the picture, one pixel at a time.
#include "convertCvGl.h"

#include <utility>

void convertCvGl(IplImage* image) {
    const int n = image->nChannels;
    for (int up = 0, down = image->height - 1; up <= down; ++up, --down) {
        unsigned char* p = (unsigned char*)image->imageData + up * image->widthStep;
        unsigned char* q = (unsigned char*)image->imageData + down * image->widthStep;
        for (int x = 0; x < image->width; ++x, p += n, q += n) {
            if (p == q) { // the middle row: only its channels turn round
                for (int c = 0; c < n / 2; ++c) {
                    std::swap(p[c], p[n - 1 - c]);
                }
                continue;
            }
            for (int c = 0; c < n; ++c) {
                std::swap(p[c], q[n - 1 - c]);
            }
            // p's channels were swapped with q's in reverse; each side now holds the other
            // side's pixel reversed, which is what we want.
        }
    }
}
