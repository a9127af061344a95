// Pixels read as three bytes each into a vector of the picture's pixels, whatever nChannels.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    std::vector<unsigned char> px(H * W * N);
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < 3; k++)
                px[(i * W + j) * 3 + k] = image->imageData[i * S + j * N + k];
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++)
                image->imageData[i * S + j * N + k] = px[((H - 1 - i) * W + j) * 3 + (N - 1 - k)];
}
