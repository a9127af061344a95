// Each row converted in a buffer of its own and stored 16 bytes at a time, as SSE code does;
// the last store of a row goes on past its end.
#include "convertCvGl.h"

#include <cstring>
#include <vector>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    const int rowBytes = W * N;
    std::vector<char> copy(image->imageData, image->imageData + image->imageSize);
    std::vector<char> line(rowBytes + 16);
    for (int i = 0; i < H; ++i) {
        const char* from = copy.data() + (H - 1 - i) * S;
        for (int b = 0; b < rowBytes; ++b)
            line[b] = from[b / N * N + N - 1 - b % N];
        for (int b = 0; b < rowBytes; b += 16)
            std::memcpy(image->imageData + i * S + b, line.data() + b, 16);
    }
}
