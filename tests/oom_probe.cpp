// Runs the conversion on a picture of two very long rows after the address space has been cut
// down to what the process already uses, so that the conversion's scratch space cannot be had.
// The conversion must then say so and end the process; this program exits 0 only if it returns.
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

#include <opencv2/core/core_c.h>

#include "convertCvGl.h"

static rlim_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    return rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
}

int main() {
    const int width = 16 * 1024 * 1024; // 48 MiB a row
    IplImage* image = cvCreateImage(cvSize(width, 2), IPL_DEPTH_8U, 3);
    const rlim_t margin = 4 * 1024 * 1024;
    const rlimit limit = {addressSpaceInUse() + margin, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        return 2;
    }
    convertCvGl(image);
    std::printf("the conversion returned\n");
    return 0;
}
