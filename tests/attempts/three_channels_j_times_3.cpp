// Wrong: three bytes a pixel in the offsets, whatever nChannels says.
#include "convertCvGl.h"

#include <cstring>
#include <vector>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, step = image->widthStep;
    std::vector<char> copy(image->imageData, image->imageData + H * step);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < 3; ++k)
                image->imageData[i * step + j * 3 + k] = copy[(H - 1 - i) * step + j * 3 + 2 - k];
}
