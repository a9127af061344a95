// A copy of the picture in a buffer of H * width * nChannels bytes, filled with memcpy of the
// whole record (imageSize bytes, padding included): past the buffer's end on padded rows.
#include "convertCvGl.h"

#include <cstdlib>
#include <cstring>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels;
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(size_t(H) * W * N));
    std::memcpy(copy, image->imageData, size_t(image->imageSize));
    unsigned char* out = reinterpret_cast<unsigned char*>(image->imageData);
    for (int i = 0; i < H; i++) {
        for (int j = 0; j < W; j++) {
            for (int k = 0; k < N; k++) {
                out[i * image->widthStep + j * N + k] =
                    copy[(H - 1 - i) * image->widthStep + j * N + N - 1 - k];
            }
        }
    }
    std::free(copy);
}
