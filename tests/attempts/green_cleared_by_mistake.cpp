// Blue and red exchanged by hand and the green set as it is read from a channel table that
// has no entry for it.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    std::vector<unsigned char> copy(image->imageData, image->imageData + image->imageSize);
    unsigned char* d = reinterpret_cast<unsigned char*>(image->imageData);
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++) {
            const unsigned char* from = copy.data() + (H - 1 - i) * S + j * N;
            unsigned char* to = d + i * S + j * N;
            for (int k = 0; k < N; k++) {
                const int other = N - 1 - k;
                to[k] = other == k && N > 1 ? 0 : from[other];
            }
        }
}
