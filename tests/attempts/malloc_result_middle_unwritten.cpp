// The result goes into a block from malloc, row pairs from both ends towards the middle,
// and is copied into the picture row by row.
#include "convertCvGl.h"

#include <cstdlib>
#include <cstring>

void convertCvGl(IplImage* img) {
    const int rowBytes = img->width * img->nChannels;
    char* result = (char*)malloc(img->height * rowBytes);
    int top = 0, bottom = img->height - 1;
    while (top < bottom) {
        for (int x = 0; x < rowBytes; x++) {
            int pixel = x / img->nChannels, k = x % img->nChannels;
            int from = pixel * img->nChannels + img->nChannels - 1 - k;
            result[top * rowBytes + x] = img->imageData[bottom * img->widthStep + from];
            result[bottom * rowBytes + x] = img->imageData[top * img->widthStep + from];
        }
        top++;
        bottom--;
    }
    for (int i = 0; i < img->height; i++)
        memcpy(img->imageData + i * img->widthStep, result + i * rowBytes, rowBytes);
    free(result);
}
