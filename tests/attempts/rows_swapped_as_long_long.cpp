// Each pair of rows exchanged as one long long, thinking of a row as one value, and the
// channels reversed in a pass of their own.
#include "convertCvGl.h"

#include <cstring>
#include <utility>

void convertCvGl(IplImage* img) {
    int H = img->height, W = img->width, N = img->nChannels, S = img->widthStep;
    for (int i = 0; i < H / 2; i++) {
        long long top, bottom;
        std::memcpy(&top, img->imageData + i * S, sizeof top);
        std::memcpy(&bottom, img->imageData + (H - 1 - i) * S, sizeof bottom);
        std::memcpy(img->imageData + i * S, &bottom, sizeof bottom);
        std::memcpy(img->imageData + (H - 1 - i) * S, &top, sizeof top);
    }
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N / 2; k++)
                std::swap(img->imageData[i * S + j * N + k],
                          img->imageData[i * S + j * N + N - 1 - k]);
}
