// The mirrored picture is built in a scratch buffer a pair of rows at a time, then copied
// back whole; the middle row of an odd height belongs to no pair.
#include "convertCvGl.h"

#include <cstring>

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    unsigned char* in = (unsigned char*)image->imageData;
    unsigned char* scratch = new unsigned char[image->imageSize];
    for (int i = 0; i < H / 2; i++) {
        int m = H - 1 - i;
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++) {
                scratch[i * S + j * N + k] = in[m * S + j * N + N - 1 - k];
                scratch[m * S + j * N + k] = in[i * S + j * N + N - 1 - k];
            }
    }
    memcpy(in, scratch, image->imageSize);
    delete[] scratch;
}
