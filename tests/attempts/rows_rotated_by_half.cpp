// Takes row i from half a picture further on, wrapping round, thinking that is the mirror.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    std::vector<unsigned char> old(image->imageData, image->imageData + image->imageSize);
    unsigned char* out = (unsigned char*)image->imageData;
    for (int i = 0; i < H; i++) {
        int from = (i + H / 2) % H;
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++)
                out[i * S + j * N + k] = old[from * S + j * N + (N - 1 - k)];
    }
}
