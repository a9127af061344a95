// Wrong: blue, green and red exchanged by name, as if every picture had three channels.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    const int h = image->height, step = image->widthStep, n = image->nChannels;
    std::vector<unsigned char> src(image->imageData, image->imageData + h * step);
    unsigned char* dst = (unsigned char*)image->imageData;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned char* from = &src[(h - 1 - y) * step + x * n];
            unsigned char* to = dst + y * step + x * n;
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
}
