// Each pixel taken into a std::array of three bytes, checked with at(): right for three
// channels and for one, and it throws on four.
#include "convertCvGl.h"

#include <array>
#include <vector>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, step = image->widthStep;
    std::vector<unsigned char> copy(image->imageData, image->imageData + H * step);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            std::array<unsigned char, 3> pixel;
            for (int k = 0; k < N; ++k)
                pixel.at(k) = copy[(H - 1 - i) * step + j * N + k];
            for (int k = 0; k < N; ++k)
                image->imageData[i * step + j * N + k] = pixel.at(N - 1 - k);
        }
}
