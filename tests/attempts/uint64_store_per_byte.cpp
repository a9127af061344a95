// The bytes moved through a 64-bit word: each byte of the result is stored as a whole
// uint64_t, its other 7 bytes the ones after it in the source row.
#include "convertCvGl.h"

#include <cstdint>
#include <cstring>
#include <vector>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    std::vector<unsigned char> old(image->imageSize + 8);
    std::memcpy(old.data(), image->imageData, image->imageSize);
    for (int r = 0; r < H; r++) {
        unsigned char* row = reinterpret_cast<unsigned char*>(image->imageData) + r * S;
        for (int b = 0; b < W * N; b++) {
            uint64_t word;
            std::memcpy(&word, &old[(H - 1 - r) * S + b / N * N + (N - 1 - b % N)], 8);
            std::memcpy(row + b, &word, 8);
        }
    }
}
