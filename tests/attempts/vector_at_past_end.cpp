// Wrong: reads one row past the end of its copy, which std::vector::at refuses.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    std::vector<char> copy(image->imageData, image->imageData + H * S);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < N; ++k)
                image->imageData[i * S + j * N + k] = copy.at((H - i) * S + j * N + N - 1 - k);
}
