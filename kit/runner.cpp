// The runner: the whole program that a student's conversion is linked with for the class
// check, and run in the sandbox. It decides nothing. It reads pictures from standard input,
// converts them in the check's runs, each in a fresh process (runs.h), and writes what each
// run handed back to descriptor 3; the judge, outside, compares the bytes with the right ones.
// Whatever the student's code prints goes to standard output and error, which the judge does
// not read for the verdict.
//
// Each request: a RequestHeader (guarded.h) and then its region, the record between its guard
// bytes; the photo's region is made here.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "convertCvGl.h"
#include "fresh.h"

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
           (long long)header.widthStep * header.height <= (64LL << 20) && header.picture >= 0 &&
           header.kind >= probedPicture && header.kind <= photoPicture;
}

int main() {
    std::vector<Asked> asked;
    for (RequestHeader header; readAll(&header, sizeof header);) {
        if (!plausible(header)) {
            return 2;
        }
        Asked request{header, {}};
        if (header.kind != photoPicture) {
            request.region.resize(regionSize(header));
            if (!readAll(request.region.data(), request.region.size())) {
                return 2;
            }
        }
        asked.push_back(std::move(request));
    }
    bool written = true;
    convertInRuns(convertCvGl, asked, [&written](const unsigned char* bytes, size_t size) {
        written = written && writeAll(bytes, size);
    });
    return written ? 0 : 2;
}
