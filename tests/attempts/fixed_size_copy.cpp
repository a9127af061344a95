// A copy in an array big enough for any picture its writer had tried (16 MB), which a photo
// overruns.
#include "convertCvGl.h"

#include <cstring>

static unsigned char copy[16 * 1024 * 1024];

void convertCvGl(IplImage* image) {
    std::memcpy(copy, image->imageData, image->imageSize);
    for (int i = 0; i < image->height; i++) {
        char* row = image->imageData + i * image->widthStep;
        const unsigned char* from = copy + (image->height - 1 - i) * image->widthStep;
        for (int j = 0; j < image->width * image->nChannels; j += image->nChannels)
            for (int k = 0; k < image->nChannels; k++)
                row[j + k] = from[j + image->nChannels - 1 - k];
    }
}
