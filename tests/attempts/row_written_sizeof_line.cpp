// Each converted row is made in a line of its own and copied into the picture with
// memcpy(..., sizeof(line)), where line is a pointer.
#include "convertCvGl.h"

#include <cstring>
#include <vector>

void convertCvGl(IplImage* img) {
    const int H = img->height, W = img->width, N = img->nChannels, S = img->widthStep;
    std::vector<char> whole(img->imageData, img->imageData + img->imageSize);
    char* line = new char[W * N];
    for (int i = 0; i < H; ++i) {
        const char* from = whole.data() + (H - 1 - i) * S;
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < N; ++k)
                line[j * N + k] = from[j * N + (N - 1 - k)];
        std::memcpy(img->imageData + i * S, line, sizeof(line));
    }
    delete[] line;
}
