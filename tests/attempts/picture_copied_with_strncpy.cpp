// The picture copied whole with strncpy into a buffer of its size, as the student's text code
// copies its strings, and converted from the copy.
#include "convertCvGl.h"

#include <cstdlib>
#include <cstring>

void convertCvGl(IplImage* img) {
    const int H = img->height, W = img->width, N = img->nChannels, S = img->widthStep;
    char* copy = (char*)malloc(img->imageSize);
    strncpy(copy, img->imageData, img->imageSize);
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++)
                img->imageData[i * S + j * N + k] = copy[(H - 1 - i) * S + j * N + N - 1 - k];
    free(copy);
}
