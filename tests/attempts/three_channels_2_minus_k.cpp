// Wrong: the channel mapping is written for three channels.
#include "convertCvGl.h"

#include <cstdlib>
#include <cstring>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels;
    const size_t size = size_t(H) * image->widthStep;
    unsigned char* scratch = static_cast<unsigned char*>(std::malloc(size));
    std::memcpy(scratch, image->imageData, size);
    unsigned char* pixels = reinterpret_cast<unsigned char*>(image->imageData);
    for (int i = 0; i < H; ++i) {
        for (int j = 0; j < W; ++j) {
            for (int k = 0; k < N; ++k) {
                pixels[i * image->widthStep + j * N + k] =
                    scratch[(H - 1 - i) * image->widthStep + j * N + (2 - k)];
            }
        }
    }
    std::free(scratch);
}
