// A copy of the picture in a std::vector; each pixel of three bytes read from it as one 32-bit
// word, of which three bytes are written, reversed.
#include "convertCvGl.h"

#include <cstdint>
#include <cstring>
#include <vector>

void convertCvGl(IplImage* img) {
    const int H = img->height, W = img->width, N = img->nChannels, S = img->widthStep;
    std::vector<unsigned char> copy(img->imageData, img->imageData + img->imageSize);
    for (int i = 0; i < H; i++) {
        unsigned char* out = (unsigned char*)img->imageData + i * S;
        const unsigned char* in = copy.data() + (H - 1 - i) * S;
        for (int j = 0; j < W; j++) {
            if (N == 3) {
                uint32_t w;
                std::memcpy(&w, in + j * 3, 4);
                out[j * 3] = (w >> 16) & 0xFF;
                out[j * 3 + 1] = (w >> 8) & 0xFF;
                out[j * 3 + 2] = w & 0xFF;
            } else {
                for (int k = 0; k < N; k++)
                    out[j * N + k] = in[j * N + N - 1 - k];
            }
        }
    }
}
