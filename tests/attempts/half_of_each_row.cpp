// A copy, and a column loop over the first half of each row only (j < W / 2), as if the
// columns were exchanged in pairs.
#include "convertCvGl.h"

#include <cstring>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    char* copy = new char[image->imageSize];
    std::memcpy(copy, image->imageData, image->imageSize);
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W / 2; j++)
            for (int k = 0; k < N; k++)
                image->imageData[i * S + j * N + k] = copy[(H - 1 - i) * S + j * N + N - 1 - k];
    delete[] copy;
}
