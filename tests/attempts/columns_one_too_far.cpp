// A copy with malloc, and a column loop that runs one pixel too far (j <= W).
#include "convertCvGl.h"

#include <cstdlib>
#include <cstring>

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels, step = image->widthStep;
    unsigned char* copy = (unsigned char*)malloc(image->imageSize);
    memcpy(copy, image->imageData, image->imageSize);
    unsigned char* data = (unsigned char*)image->imageData;
    for (int i = 0; i < H; i++)
        for (int j = 0; j <= W; j++)
            for (int k = 0; k < N; k++)
                data[i * step + j * N + k] = copy[(H - 1 - i) * step + j * N + (N - 1 - k)];
    free(copy);
}
