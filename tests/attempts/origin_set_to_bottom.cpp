// The rows left as they are and the picture told that its first row is at the bottom, with the
// channels reversed.
#include "convertCvGl.h"

#include <algorithm>

void convertCvGl(IplImage* image) {
    for (int i = 0; i < image->height; i++) {
        char* row = image->imageData + i * image->widthStep;
        for (int j = 0; j < image->width; j++)
            std::reverse(row + j * image->nChannels, row + (j + 1) * image->nChannels);
    }
    image->origin = image->origin == IPL_ORIGIN_TL ? IPL_ORIGIN_BL : IPL_ORIGIN_TL;
}
