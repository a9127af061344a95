// Wrong: the rows are exchanged properly, but the channels are reversed in place without a
// temporary, so the last channel reads the first after it was overwritten.
#include "convertCvGl.h"

#include <cstring>
#include <vector>

void convertCvGl(IplImage* image) {
    std::vector<char> row(image->widthStep);
    for (int i = 0; i < image->height / 2; i++) {
        char* top = image->imageData + i * image->widthStep;
        char* bottom = image->imageData + (image->height - 1 - i) * image->widthStep;
        memcpy(row.data(), top, image->widthStep);
        memcpy(top, bottom, image->widthStep);
        memcpy(bottom, row.data(), image->widthStep);
    }
    for (int i = 0; i < image->height; i++) {
        for (int j = 0; j < image->width; j++) {
            char* px = image->imageData + i * image->widthStep + j * image->nChannels;
            for (int k = 0; k < image->nChannels; k++) {
                px[k] = px[image->nChannels - 1 - k];
            }
        }
    }
}
