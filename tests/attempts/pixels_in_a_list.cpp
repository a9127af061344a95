// Each row's pixels put in a std::list and looked up with std::next: right, but every lookup
// walks the list from its start, so the work grows with the square of the width.
#include "convertCvGl.h"

#include <iterator>
#include <list>
#include <vector>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels;
    std::vector<char> copy(image->imageData, image->imageData + image->imageSize);
    for (int i = 0; i < H; ++i) {
        std::list<const char*> pixels;
        for (int j = 0; j < W; ++j)
            pixels.push_back(&copy[(H - 1 - i) * image->widthStep + j * N]);
        for (int j = 0; j < W; ++j) {
            const char* from = *std::next(pixels.begin(), j);
            for (int k = 0; k < N; ++k)
                image->imageData[i * image->widthStep + j * N + k] = from[N - 1 - k];
        }
    }
}
