// Each row is copied into a spare line with strncpy before it is written mirrored.
#include "convertCvGl.h"

#include <cstring>
#include <vector>

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    std::vector<char> rows(H * S);
    for (int i = 0; i < H; i++)
        strncpy(&rows[i * S], image->imageData + i * S, S);
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++)
                image->imageData[i * S + j * N + k] = rows[(H - 1 - i) * S + j * N + N - 1 - k];
}
