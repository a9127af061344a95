// A copy buffer allocated on the first call only, and used again for every picture after it.
#include "convertCvGl.h"

#include <cstring>

void convertCvGl(IplImage* img) {
    static unsigned char* copy = nullptr;
    if (copy == nullptr) {
        copy = new unsigned char[img->imageSize];
    }
    memcpy(copy, img->imageData, img->imageSize);
    unsigned char* out = (unsigned char*)img->imageData;
    for (int i = 0; i < img->height; i++) {
        for (int j = 0; j < img->width; j++) {
            for (int k = 0; k < img->nChannels; k++) {
                out[i * img->widthStep + j * img->nChannels + k] =
                    copy[(img->height - 1 - i) * img->widthStep + j * img->nChannels +
                         (img->nChannels - 1 - k)];
            }
        }
    }
}
