// The channels of every pixel reversed first, then the rows exchanged through a temporary
// row, its length taken as sizeof of the pointer to it.
#include "convertCvGl.h"

#include <algorithm>
#include <cstring>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            std::reverse(image->imageData + i * S + j * N, image->imageData + i * S + j * N + N);
    char* temp = new char[S];
    for (int i = 0; i < H / 2; ++i) {
        char* a = image->imageData + i * S;
        char* b = image->imageData + (H - 1 - i) * S;
        std::memcpy(temp, a, sizeof temp);
        std::memcpy(a, b, sizeof temp);
        std::memcpy(b, temp, sizeof temp);
    }
    delete[] temp;
}
