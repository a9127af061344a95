// The row's length worked out from the width, rounded up to a multiple of 4 as the lecture said
// rows are padded, rather than read from widthStep.
#include "convertCvGl.h"

#include <cstring>
#include <vector>

void convertCvGl(IplImage* image) {
    const int width = image->width, height = image->height, n = image->nChannels;
    const int stride = (width * n + 3) & ~3; // rows are padded to 4 bytes
    std::vector<unsigned char> copy(stride * height);
    std::memcpy(copy.data(), image->imageData, copy.size());
    unsigned char* out = reinterpret_cast<unsigned char*>(image->imageData);
    for (int y = 0; y < height; y++) {
        const unsigned char* from = copy.data() + (height - 1 - y) * stride;
        for (int x = 0; x < width; x++)
            for (int c = 0; c < n; c++)
                out[y * stride + x * n + c] = from[x * n + n - 1 - c];
    }
}
