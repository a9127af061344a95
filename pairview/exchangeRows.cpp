#include "exchangeRows.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

using Byte = unsigned char;

#if defined(__GNUC__)
#define ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define ALWAYS_INLINE inline
#endif

// The mapping itself: channel k of pixel j of each row takes channel channels - 1 - k of pixel j
// of the other. One pass, in place: every byte is read once and written once.
ALWAYS_INLINE static void exchangeAnyRows(Byte* __restrict upper, Byte* __restrict lower,
                                          size_t width, size_t channels) {
    for (size_t j = 0; j < width; ++j) {
        Byte* a = upper + j * channels;
        Byte* b = lower + j * channels;
        for (size_t k = 0; k < channels; ++k) {
            std::swap(a[k], b[channels - 1 - k]);
        }
    }
}

using ThreeChannelLoop = void (*)(Byte* __restrict, Byte* __restrict, size_t);

// Three channels, the case of every picture the viewers load. With the channel count known,
// compilers for processors with interleaved loads (NEON's vld3, say) vectorise this themselves.
static void exchangePortable(Byte* __restrict upper, Byte* __restrict lower, size_t width) {
    exchangeAnyRows(upper, lower, width, 3);
}

#if defined(__x86_64__) && defined(__GNUC__)
// On x86-64 compilers vectorise the loop above poorly: they take the pixels apart into three
// vectors of one channel each and put them together again. Written out with SSSE3's byte
// shuffle it is done in place, and runs at the speed of memory:
//
// Sixteen pixels are 48 bytes, three vectors. Reversing the channels of a pixel moves each of
// its bytes by at most two places, so output vector o takes its bytes from input vectors o - 1,
// o and o + 1 only: one byte shuffle of each of those, the three results combined.
struct ShuffleMasks {
    Byte take[3][3][16]; // [output vector][input vector][output byte]: the input byte, 0x80 none
};

static constexpr ShuffleMasks makeShuffleMasks() {
    ShuffleMasks masks{};
    for (int out = 0; out < 3; ++out) {
        for (int in = 0; in < 3; ++in) {
            for (int b = 0; b < 16; ++b) {
                const int at = 16 * out + b;               // byte of the 48
                const int from = at - at % 3 + 2 - at % 3; // same pixel, channel 2 - k
                masks.take[out][in][b] = from / 16 == in ? Byte(from % 16) : Byte(0x80);
            }
        }
    }
    return masks;
}

static constexpr ShuffleMasks shuffleMasks = makeShuffleMasks();

__attribute__((target("ssse3"))) static inline __m128i reversedVector(const __m128i in[3],
                                                                      int out) {
    __m128i reversed = _mm_setzero_si128();
    for (int i = out > 0 ? out - 1 : 0; i <= out + 1 && i < 3; ++i) {
        const __m128i mask =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffleMasks.take[out][i]));
        reversed = _mm_or_si128(reversed, _mm_shuffle_epi8(in[i], mask));
    }
    return reversed;
}

__attribute__((target("ssse3"))) static void exchangeSsse3(Byte* __restrict upper,
                                                           Byte* __restrict lower, size_t width) {
    const size_t pixelsPerStep = 16;
    size_t j = 0;
    for (; j + pixelsPerStep <= width; j += pixelsPerStep) {
        Byte* a = upper + 3 * j;
        Byte* b = lower + 3 * j;
        __m128i fromUpper[3], fromLower[3];
        for (int v = 0; v < 3; ++v) {
            fromUpper[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * v));
            fromLower[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * v));
        }
        for (int v = 0; v < 3; ++v) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(a + 16 * v), reversedVector(fromLower, v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 16 * v), reversedVector(fromUpper, v));
        }
    }
    exchangeAnyRows(upper + 3 * j, lower + 3 * j, width - j, 3);
}

// AVX2's byte shuffle works within each 128-bit half of a vector, so the loop above widens by
// taking two steps at once, one in each half: 32 pixels, 96 bytes, the second step's 48 bytes
// in the upper halves. The masks are the same in both halves, and half the shuffles go.
__attribute__((target("avx2"))) static inline __m256i loadTwo(const Byte* low, const Byte* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

__attribute__((target("avx2"))) static inline void storeTwo(Byte* low, Byte* high, __m256i two) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(two));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(two, 1));
}

__attribute__((target("avx2"))) static inline __m256i reversedPair(const __m256i in[3], int out) {
    __m256i reversed = _mm256_setzero_si256();
    for (int i = out > 0 ? out - 1 : 0; i <= out + 1 && i < 3; ++i) {
        const __m256i mask = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffleMasks.take[out][i])));
        reversed = _mm256_or_si256(reversed, _mm256_shuffle_epi8(in[i], mask));
    }
    return reversed;
}

__attribute__((target("avx2"))) static void exchangeAvx2(Byte* __restrict upper,
                                                         Byte* __restrict lower, size_t width) {
    const size_t pixelsPerStep = 32;
    size_t j = 0;
    for (; j + pixelsPerStep <= width; j += pixelsPerStep) {
        Byte* a = upper + 3 * j;
        Byte* b = lower + 3 * j;
        __m256i fromUpper[3], fromLower[3];
        for (int v = 0; v < 3; ++v) {
            fromUpper[v] = loadTwo(a + 16 * v, a + 48 + 16 * v);
            fromLower[v] = loadTwo(b + 16 * v, b + 48 + 16 * v);
        }
        for (int v = 0; v < 3; ++v) {
            storeTwo(a + 16 * v, a + 48 + 16 * v, reversedPair(fromLower, v));
            storeTwo(b + 16 * v, b + 48 + 16 * v, reversedPair(fromUpper, v));
        }
    }
    exchangeSsse3(upper + 3 * j, lower + 3 * j, width - j);
}

static ThreeChannelLoop versionNamed(const char* name) {
    if (std::strcmp(name, "avx2") == 0) {
        return __builtin_cpu_supports("avx2") ? exchangeAvx2 : nullptr;
    }
    if (std::strcmp(name, "ssse3") == 0) {
        return __builtin_cpu_supports("ssse3") ? exchangeSsse3 : nullptr;
    }
    return std::strcmp(name, "portable") == 0 ? exchangePortable : nullptr;
}

static const char* fastestVersion() {
    __builtin_cpu_init(); // this runs from a static initialiser, maybe before libgcc's own
    for (const char* name : {"avx2", "ssse3"}) {
        if (versionNamed(name) != nullptr) {
            return name;
        }
    }
    return "portable";
}
#else
static ThreeChannelLoop versionNamed(const char* name) {
    return std::strcmp(name, "portable") == 0 ? exchangePortable : nullptr;
}

static const char* fastestVersion() {
    return "portable";
}
#endif

static const char* threeChannelVersion = fastestVersion();
static ThreeChannelLoop threeChannelLoop = versionNamed(threeChannelVersion);

bool useVersion(const char* name) {
    const ThreeChannelLoop loop = versionNamed(name);
    if (loop == nullptr) {
        return false;
    }
    threeChannelLoop = loop;
    // The list's own copy of the name, which lives as long as the program.
    for (const char* known : exchangeRowsVersions) {
        if (std::strcmp(known, name) == 0) {
            threeChannelVersion = known;
        }
    }
    return true;
}

const char* chosenVersion() {
    return threeChannelVersion;
}

void exchangeRows(Byte* upper, Byte* lower, size_t width, size_t channels) {
    if (channels == 3) {
        threeChannelLoop(upper, lower, width);
    } else {
        exchangeAnyRows(upper, lower, width, channels);
    }
}

void reverseChannels(Byte* row, size_t width, size_t channels) {
    for (size_t j = 0; j < width; ++j) {
        Byte* pixel = row + j * channels;
        for (size_t k = 0; k < channels / 2; ++k) {
            std::swap(pixel[k], pixel[channels - 1 - k]);
        }
    }
}
