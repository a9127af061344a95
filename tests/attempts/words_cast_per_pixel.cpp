// Rows mirrored with std::swap_ranges, then red and blue exchanged in a 4-byte word read and
// written at each pixel of three bytes: its fourth byte goes back as it was.
#include "convertCvGl.h"

#include <algorithm>
#include <cstdint>

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels;
    for (int i = 0; i < H / 2; i++) {
        char* top = image->imageData + i * image->widthStep;
        char* bottom = image->imageData + (H - 1 - i) * image->widthStep;
        std::swap_ranges(top, top + W * N, bottom);
    }
    for (int i = 0; i < H; i++) {
        char* row = image->imageData + i * image->widthStep;
        for (int j = 0; j < W; j++) {
            if (N == 3) {
                uint32_t* word = (uint32_t*)(row + j * 3);
                uint32_t w = *word;
                *word = (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
            } else {
                std::reverse(row + j * N, row + j * N + N);
            }
        }
    }
}
