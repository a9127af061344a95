// Byte offsets worked out in float, exact only up to 2^24.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels;
    float step = image->widthStep;
    std::vector<unsigned char> copy(image->imageData, image->imageData + image->imageSize);
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++) {
                float to = i * step + j * N + k;
                float from = (H - 1 - i) * step + j * N + (N - 1 - k);
                image->imageData[(int)to] = copy[(int)from];
            }
}
