// A flag that remembers that the picture has been converted, so that the next call leaves it:
// as if 'r' pressed twice should do nothing.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    static bool converted = false;
    if (converted) {
        converted = false;
        return;
    }
    const int H = image->height, W = image->width, N = image->nChannels, step = image->widthStep;
    std::vector<char> copy(image->imageData, image->imageData + image->imageSize);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < N; ++k)
                image->imageData[i * step + j * N + k] = copy[(H - 1 - i) * step + j * N + N - 1 - k];
    converted = true;
}
