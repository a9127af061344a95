// Rows taken from the bottom up with an unsigned counter, whose i >= 0 never ends the loop.
#include "convertCvGl.h"

#include <cstddef>
#include <cstring>
#include <vector>

void convertCvGl(IplImage* image) {
    const size_t H = image->height, W = image->width, N = image->nChannels;
    const size_t step = image->widthStep;
    std::vector<unsigned char> copy(image->imageData, image->imageData + image->imageSize);
    unsigned char* out = reinterpret_cast<unsigned char*>(image->imageData);
    size_t row = 0;
    for (size_t i = H - 1; i >= 0; i--) {
        for (size_t j = 0; j < W; j++)
            for (size_t k = 0; k < N; k++)
                out[row * step + j * N + k] = copy[i * step + j * N + (N - 1 - k)];
        row++;
    }
}
