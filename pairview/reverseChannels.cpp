#include "reverseChannels.h"

#include <cstring>
#include <initializer_list>

using Byte = unsigned char;

// Any number of channels: channel k of each pixel takes channel channels - 1 - k.
static void reverseAnyChannels(Byte* __restrict dst, const Byte* __restrict src, size_t width,
                               size_t channels) {
    for (size_t j = 0; j < width; ++j) {
        for (size_t k = 0; k < channels; ++k) {
            dst[j * channels + k] = src[j * channels + (channels - 1 - k)];
        }
    }
}

// Three channels, the case of every picture the viewers load, written out so that the compiler
// turns it into byte shuffles over whole vectors. Inlined into each processor's version below.
__attribute__((always_inline)) static inline void
reverseThreeChannels(Byte* __restrict dst, const Byte* __restrict src, size_t width) {
    for (size_t j = 0; j < width; ++j) {
        dst[3 * j + 0] = src[3 * j + 2];
        dst[3 * j + 1] = src[3 * j + 1];
        dst[3 * j + 2] = src[3 * j + 0];
    }
}

using ThreeChannelLoop = void (*)(Byte* __restrict, const Byte* __restrict, size_t);

static void reversePortable(Byte* __restrict dst, const Byte* __restrict src, size_t width) {
    reverseThreeChannels(dst, src, width);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Byte shuffles need SSSE3; AVX2 does twice the bytes at a time.
__attribute__((target("ssse3"))) static void
reverseSsse3(Byte* __restrict dst, const Byte* __restrict src, size_t width) {
    reverseThreeChannels(dst, src, width);
}

__attribute__((target("avx2"))) static void reverseAvx2(Byte* __restrict dst,
                                                        const Byte* __restrict src, size_t width) {
    reverseThreeChannels(dst, src, width);
}

static ThreeChannelLoop versionNamed(const char* name) {
    if (std::strcmp(name, "avx2") == 0) {
        return __builtin_cpu_supports("avx2") ? reverseAvx2 : nullptr;
    }
    if (std::strcmp(name, "ssse3") == 0) {
        return __builtin_cpu_supports("ssse3") ? reverseSsse3 : nullptr;
    }
    return std::strcmp(name, "portable") == 0 ? reversePortable : nullptr;
}

static ThreeChannelLoop fastestVersion() {
    __builtin_cpu_init(); // this runs from a static initialiser, maybe before libgcc's own
    for (const char* name : {"avx2", "ssse3"}) {
        if (ThreeChannelLoop loop = versionNamed(name)) {
            return loop;
        }
    }
    return reversePortable;
}
#else
static ThreeChannelLoop versionNamed(const char* name) {
    return std::strcmp(name, "portable") == 0 ? reversePortable : nullptr;
}

static ThreeChannelLoop fastestVersion() {
    return reversePortable;
}
#endif

static ThreeChannelLoop threeChannelLoop = fastestVersion();

bool useVersion(const char* name) {
    const ThreeChannelLoop loop = versionNamed(name);
    if (loop != nullptr) {
        threeChannelLoop = loop;
    }
    return loop != nullptr;
}

void reverseChannels(Byte* dst, const Byte* src, size_t width, size_t channels) {
    if (channels == 3) {
        threeChannelLoop(dst, src, width);
    } else {
        reverseAnyChannels(dst, src, width, channels);
    }
}
