// A std::vector copy, and a row loop that runs one row too far (i <= H).
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* img) {
    const int h = img->height, w = img->width, n = img->nChannels, ws = img->widthStep;
    std::vector<char> old(img->imageData, img->imageData + img->imageSize);
    for (int i = 0; i <= h; ++i) {
        for (int j = 0; j < w; ++j) {
            for (int k = 0; k < n; ++k) {
                const int from = (h - 1 - i) * ws + j * n + (n - 1 - k);
                img->imageData[i * ws + j * n + k] = from >= 0 ? old[from] : 0;
            }
        }
    }
}
