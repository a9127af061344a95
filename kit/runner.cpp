// The runner: the whole program that a student's conversion is linked with for the class
// check, and run in the sandbox. It decides nothing. It reads pictures from standard input,
// converts each as often as asked, and writes the bytes back to descriptor 3; the judge,
// outside, compares them with the right ones. Whatever the student's code prints goes to
// standard output and error, which the judge does not read for the verdict.
//
// Each request: a RequestHeader (guarded.h) and then its region, the record between its guard
// bytes. Each answer: the region after the conversions, and what they did to memory of their
// own (a HeapReport). After a report of damaged memory the runner ends at once.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "convertCvGl.h"
#include "guarded.h"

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

static bool writeAll(const unsigned char* from, size_t size) {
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

// A header the check could have sent: a picture record of OpenCV's layout, of a size that the
// sandbox's memory holds.
static bool plausible(const RequestHeader& header) {
    const long long rowBytes = (long long)header.width * header.channels;
    return header.width > 0 && header.height > 0 && header.channels > 0 && header.channels <= 4 &&
           header.guard >= 0 && header.guard <= (1 << 20) && header.times >= 0 &&
           header.widthStep == (rowBytes + 3) / 4 * 4 &&
           (long long)header.widthStep * header.height <= (64LL << 20);
}

int main() {
    RequestHeader header;
    for (int number = 0; readAll(&header, sizeof header); ++number) {
        if (!plausible(header)) {
            return 2;
        }
        const size_t size = 2 * size_t(header.guard) + size_t(header.widthStep) * header.height;
        unsigned char* region = static_cast<unsigned char*>(std::malloc(size));
        if (region == nullptr || !readAll(region, size)) {
            return 2;
        }
        const HeapReport report = convertGuarded(convertCvGl, header, region, number);
        if (!writeAll(region, size) ||
            !writeAll(reinterpret_cast<const unsigned char*>(&report), sizeof report)) {
            return 2;
        }
        if (report.fault != HeapFault::none) {
            _exit(0); // the memory of this process can no longer be trusted, nor freed
        }
        std::free(region);
    }
    return 0;
}
