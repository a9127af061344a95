// Each channel copied with memcpy of sizeof(double), thinking of a pixel's values as numbers:
// 8 bytes go for every byte of the picture, reaching past the end of each row.
#include "convertCvGl.h"

#include <cstring>
#include <vector>

void convertCvGl(IplImage* img) {
    const int h = img->height, w = img->width, n = img->nChannels, step = img->widthStep;
    std::vector<char> src(img->imageData, img->imageData + img->imageSize);
    src.resize(src.size() + 8); // room for the last copy
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            for (int k = 0; k < n; ++k)
                std::memcpy(img->imageData + i * step + j * n + k,
                            &src[(h - 1 - i) * step + j * n + (n - 1 - k)], sizeof(double));
}
