// Rows exchanged through a spare row with memcpy, then each pixel's channels reversed; the
// length given to memcpy is sizeof of the pointer to the spare row.
#include "convertCvGl.h"

#include <cstring>

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels;
    unsigned char* spare = new unsigned char[W * N];
    for (int i = 0; i < H / 2; i++) {
        unsigned char* top = (unsigned char*)image->imageData + i * image->widthStep;
        unsigned char* bottom = (unsigned char*)image->imageData + (H - 1 - i) * image->widthStep;
        memcpy(spare, top, sizeof(spare));
        memcpy(top, bottom, sizeof(spare));
        memcpy(bottom, spare, sizeof(spare));
    }
    for (int i = 0; i < H; i++) {
        unsigned char* row = (unsigned char*)image->imageData + i * image->widthStep;
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N / 2; k++) {
                unsigned char t = row[j * N + k];
                row[j * N + k] = row[j * N + N - 1 - k];
                row[j * N + N - 1 - k] = t;
            }
    }
    delete[] spare;
}
