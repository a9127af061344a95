// The column counter kept in an unsigned char, as pixel values are: a picture wider than 255
// never ends its row.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    std::vector<unsigned char> copy(image->imageData, image->imageData + image->imageSize);
    for (int i = 0; i < H; i++)
        for (unsigned char j = 0; j < W; j++)
            for (int k = 0; k < N; k++)
                image->imageData[i * S + j * N + k] = copy[(H - 1 - i) * S + j * N + N - 1 - k];
}
