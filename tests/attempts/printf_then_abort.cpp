// Wrong: prints what it is about to do with printf, as a student debugs, and stops with
// abort() where the picture has four channels, which it was never written for. What it printed
// is in no stream's buffer by then but standard output's.
#include "convertCvGl.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

void convertCvGl(IplImage* image) {
    std::printf("converting %d x %d, %d channels\n", image->width, image->height,
                image->nChannels);
    if (image->nChannels == 4) {
        std::abort();
    }
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    std::vector<char> copy(image->imageData, image->imageData + H * S);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < N; ++k)
                image->imageData[i * S + j * N + k] = copy[(H - 1 - i) * S + j * N + N - 1 - k];
}
