// Byte p of the result taken from byte size - 1 - p of a copy, then the pixels of each row
// mirrored back with a second loop.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* img) {
    const int size = img->imageSize, W = img->width, N = img->nChannels, S = img->widthStep;
    std::vector<char> copy(img->imageData, img->imageData + size);
    for (int p = 0; p < size; ++p)
        img->imageData[p] = copy[size - 1 - p];
    for (int i = 0; i < img->height; ++i) {
        std::vector<char> row(img->imageData + i * S, img->imageData + i * S + W * N);
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < N; ++k)
                img->imageData[i * S + j * N + k] = row[(W - 1 - j) * N + k];
    }
}
