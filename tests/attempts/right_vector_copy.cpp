// Right: a copy of the picture in a std::vector, and index arithmetic of its own.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* img) {
    int h = img->height, w = img->width, ch = img->nChannels, step = img->widthStep;
    std::vector<unsigned char> copy(img->imageData, img->imageData + h * step);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < ch; c++)
                img->imageData[y * step + x * ch + c] = copy[(h - 1 - y) * step + x * ch + (ch - 1 - c)];
}
