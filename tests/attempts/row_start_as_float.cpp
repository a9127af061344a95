// Each row's start kept as a float, as the student's scaling code elsewhere does.
#include "convertCvGl.h"

#include <cstring>

void convertCvGl(IplImage* img) {
    const int H = img->height, rowBytes = img->width * img->nChannels, N = img->nChannels;
    unsigned char* copy = new unsigned char[img->imageSize];
    std::memcpy(copy, img->imageData, img->imageSize);
    for (int i = 0; i < H; ++i) {
        float start = float(i) * float(img->widthStep);
        float mirrored = float(H - 1 - i) * float(img->widthStep);
        for (int x = 0; x < rowBytes; ++x) {
            int pixel = x - x % N;
            img->imageData[long(start + x)] = copy[long(mirrored + pixel + (N - 1 - x % N))];
        }
    }
    delete[] copy;
}
