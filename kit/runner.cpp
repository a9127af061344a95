// The runner: the whole program that a student's conversion is loaded into for the class
// check, and run in the sandbox. It decides nothing. It loads the conversion from the library
// the build made of the student's file (its path the one argument), reads pictures from
// standard input, converts them in the check's runs, each in a fresh process (runs.h), and
// writes what each run handed back to descriptor 3; the judge, outside, compares the bytes
// with the right ones. Whatever the student's code prints goes to standard output and error,
// which the judge does not read for the verdict.
//
// The runner is made once, with the kit; each student's file is linked alone into a library,
// which takes a fraction of the time of linking a whole program with OpenCV and the C++
// library. The library leaves its names from elsewhere to be found when it is loaded, here,
// among the runner's own and those of the libraries it was linked with: a name that nothing
// defines is told then, as the linker would have told it.
//
// Each request: a RequestHeader (guarded.h) and then its region, the record between its guard
// bytes; the photo's region is made here.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include "convertCvGl.h"
#include "fresh.h"
#include "libraries.h"

// convertCvGl(IplImage*) as the C++ compiler names it in the library.
static const char* const conversionName = "_Z11convertCvGlP9_IplImage";

// OpenCV's libraries, of which the runner has loaded only those it uses itself: a file that
// calls into the others gets them loaded before it, as a program linked with them has them.
static const char* const openCvLibraries[] = {OPENCV_LIBRARY_PATHS};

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

// A header the check could have sent: a picture record of OpenCV's layout (rows padded, or the
// rows of a larger picture), of a size that the sandbox's memory holds.
static bool plausible(const RequestHeader& header) {
    const long long rowBytes = (long long)header.width * header.channels;
    return header.width > 0 && header.height > 0 && header.channels > 0 && header.channels <= 4 &&
           header.guard >= 0 && header.guard <= (1 << 20) && header.times >= 0 &&
           header.widthStep >= rowBytes && header.widthStep <= rowBytes + (1 << 16) &&
           (long long)header.widthStep * header.height <= (64LL << 20) && header.picture >= 0 &&
           header.kind >= probedPicture && header.kind <= pageEndPicture;
}

// A C++ name as the source writes it ("f(int)" for "_Z1fi"); the name itself where it is not one.
static std::string readable(const std::string& name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    const std::string shown = status == 0 && plain != nullptr ? plain : name;
    std::free(plain);
    return shown;
}

// The loader's words for why the library cannot be loaded, in the linker's where they name a
// missing name.
[[noreturn]] static void notLoaded(const std::string& why) {
    const std::string mark = "undefined symbol: ";
    const size_t at = why.find(mark);
    const std::string line =
        at != std::string::npos
            ? "error: undefined reference to '" + readable(why.substr(at + mark.size())) + "'"
            : "error: " + why;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(notLoadedStatus);
}

static Conversion loadedConversion(const char* library) {
    void* loaded = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (loaded == nullptr) {
        for (const char* openCv : openCvLibraries) {
            dlopen(openCv, RTLD_NOW | RTLD_GLOBAL);
        }
        loaded = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    }
    if (loaded == nullptr) {
        const char* why = dlerror();
        notLoaded(why != nullptr ? why : "the conversion's library cannot be loaded");
    }
    void* conversion = dlsym(loaded, conversionName);
    if (conversion == nullptr) {
        notLoaded(std::string("undefined symbol: ") + conversionName);
    }
    return reinterpret_cast<Conversion>(conversion);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const Conversion convert = loadedConversion(argv[1]);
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
    convertInRuns(convert, asked, [&written](const unsigned char* bytes, size_t size) {
        written = written && writeAll(bytes, size);
    });
    return written ? 0 : 2;
}
