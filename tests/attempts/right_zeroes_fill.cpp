// Right: the converted picture is built in a zeroed buffer and copied back whole, fill bytes
// and all.
#include "convertCvGl.h"

#include <cstring>
#include <vector>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    std::vector<char> out(size_t(H) * S, 0);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < N; ++k)
                out[i * S + j * N + k] = image->imageData[(H - 1 - i) * S + j * N + N - 1 - k];
    std::memcpy(image->imageData, out.data(), out.size());
}
