// A copy, and a column loop that starts at 1.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    std::vector<unsigned char> copy(image->imageData, image->imageData + image->imageSize);
    for (int i = 0; i < H; i++)
        for (int j = 1; j < W; j++)
            for (int k = 0; k < N; k++)
                image->imageData[i * S + j * N + k] = copy[(H - 1 - i) * S + j * N + N - 1 - k];
}
