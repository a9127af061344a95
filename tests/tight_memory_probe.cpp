// Runs the conversion on a picture of two very long rows after the address space has been cut
// down to what the process already uses, so that no scratch space of a row's size could be had.
// Prints "converted" and exits 0 when the conversion has ended with the rows exchanged.
#include <cstdio>

#include <opencv2/core/core_c.h>

#include "convertCvGl.h"
#include "harness.h"

static void put(unsigned char* pixel, unsigned char c0, unsigned char c1, unsigned char c2) {
    pixel[0] = c0, pixel[1] = c1, pixel[2] = c2;
}

static bool holds(const unsigned char* pixel, unsigned char c0, unsigned char c1,
                  unsigned char c2) {
    return pixel[0] == c0 && pixel[1] == c1 && pixel[2] == c2;
}

int main() {
    const size_t width = 16 * 1024 * 1024; // 48 MiB a row
    IplImage* image = cvCreateImage(cvSize(int(width), 2), IPL_DEPTH_8U, 3);
    unsigned char* top = reinterpret_cast<unsigned char*>(image->imageData);
    unsigned char* bottom = top + image->widthStep;
    unsigned char* topLast = top + 3 * (width - 1);
    unsigned char* bottomLast = bottom + 3 * (width - 1);
    put(top, 1, 2, 3);
    put(bottom, 4, 5, 6);
    put(topLast, 7, 8, 9);
    put(bottomLast, 10, 11, 12);
    if (!limitAddressSpaceToUsePlus(4 << 20)) {
        std::perror("setrlimit");
        return 2;
    }
    convertCvGl(image);
    if (!holds(top, 6, 5, 4) || !holds(bottom, 3, 2, 1) || !holds(topLast, 12, 11, 10) ||
        !holds(bottomLast, 9, 8, 7)) {
        std::printf("wrong bytes\n");
        return 1;
    }
    std::printf("converted\n");
    return 0;
}
