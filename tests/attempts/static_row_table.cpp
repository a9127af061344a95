// A table of row starts kept from one call to the next, sized on the first call.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    static std::vector<int> rowStart;
    if (rowStart.empty())
        rowStart.resize(image->height);
    for (int i = 0; i < image->height; i++)
        rowStart[i] = i * image->widthStep;
    std::vector<char> copy(image->imageData, image->imageData + image->imageSize);
    int H = image->height, W = image->width, N = image->nChannels;
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++)
                image->imageData[rowStart[i] + j * N + k] =
                    copy[rowStart[H - 1 - i] + j * N + N - 1 - k];
}
