// The converted picture written into a new buffer, and the picture pointed at it.
#include "convertCvGl.h"

#include <cstdlib>

void convertCvGl(IplImage* image) {
    char* converted = (char*)malloc(image->imageSize);
    for (int i = 0; i < image->height; i++)
        for (int j = 0; j < image->width; j++)
            for (int k = 0; k < image->nChannels; k++)
                converted[i * image->widthStep + j * image->nChannels + k] =
                    image->imageData[(image->height - 1 - i) * image->widthStep +
                                     j * image->nChannels + image->nChannels - 1 - k];
    image->imageData = converted;
}
