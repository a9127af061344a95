// Runs the conversion on a picture of two very long rows after the address space has been cut
// down to what the process already uses, so that the conversion's scratch space cannot be had.
// The conversion must then say so and end the process; this program exits 0 only if it returns.
#include <cstdio>

#include <opencv2/core/core_c.h>

#include "convertCvGl.h"
#include "harness.h"

int main() {
    const int width = 16 * 1024 * 1024; // 48 MiB a row
    IplImage* image = cvCreateImage(cvSize(width, 2), IPL_DEPTH_8U, 3);
    if (!limitAddressSpaceToUsePlus(4 << 20)) {
        std::perror("setrlimit");
        return 2;
    }
    convertCvGl(image);
    std::printf("the conversion returned\n");
    return 0;
}
