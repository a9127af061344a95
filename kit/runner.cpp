// The runner: the whole program that a student's conversion is linked with for the class
// check, and run in the sandbox. It decides nothing. It reads pictures from standard input,
// converts each as often as asked, and writes the bytes back to descriptor 3; the judge,
// outside, compares them with the right ones. Whatever the student's code prints goes to
// standard output and error, which the judge does not read for the verdict.
//
// Each request: five 32-bit integers (width, height, channels, widthStep, times) and then
// height * widthStep bytes. Each answer: the height * widthStep bytes after the conversions.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <opencv2/core/core_c.h>

#include "convertCvGl.h"

static bool readAll(void* into, size_t size) {
    char* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = read(0, at, size);
        if (got <= 0) {
            return false;
        }
        at += got;
        size -= size_t(got);
    }
    return true;
}

static bool writeAll(const char* from, size_t size) {
    while (size > 0) {
        const ssize_t put = write(3, from, size);
        if (put <= 0) {
            return false;
        }
        from += put;
        size -= size_t(put);
    }
    return true;
}

int main() {
    int32_t header[5];
    while (readAll(header, sizeof header)) {
        const int width = header[0], height = header[1], channels = header[2];
        const int times = header[4];
        IplImage* image = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels);
        if (image->widthStep != header[3] || !readAll(image->imageData, size_t(image->imageSize))) {
            return 2;
        }
        for (int time = 0; time < times; ++time) {
            convertCvGl(image);
        }
        if (!writeAll(image->imageData, size_t(image->imageSize))) {
            return 2;
        }
        cvReleaseImage(&image);
    }
    return 0;
}
