// The picture copied into a buffer from new[], and each pixel read back from it as an int
// through a cast; its three channels written in the reverse order.
#include "convertCvGl.h"

#include <cstring>

void convertCvGl(IplImage* image) {
    int size = image->widthStep * image->height;
    unsigned char* buffer = new unsigned char[size];
    memcpy(buffer, image->imageData, size);
    for (int i = 0; i < image->height; i++) {
        for (int j = 0; j < image->width; j++) {
            unsigned char* to =
                (unsigned char*)image->imageData + i * image->widthStep + j * image->nChannels;
            unsigned char* from =
                buffer + (image->height - 1 - i) * image->widthStep + j * image->nChannels;
            if (image->nChannels == 3) {
                unsigned int pixel = *(unsigned int*)from;
                to[0] = (pixel >> 16) & 255;
                to[1] = (pixel >> 8) & 255;
                to[2] = pixel & 255;
            } else {
                for (int k = 0; k < image->nChannels; k++)
                    to[k] = from[image->nChannels - 1 - k];
            }
        }
    }
    delete[] buffer;
}
