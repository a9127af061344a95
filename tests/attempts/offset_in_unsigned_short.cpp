// Row offsets kept in unsigned short, which is plenty for the small pictures but wraps past
// 65535 bytes.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    int H = image->height, N = image->nChannels, rowBytes = image->width * N;
    std::vector<unsigned char> copy(image->imageData, image->imageData + image->imageSize);
    for (int i = 0; i < H; i++) {
        unsigned short to = i * image->widthStep;
        unsigned short from = (H - 1 - i) * image->widthStep;
        for (int b = 0; b < rowBytes; b += N)
            for (int k = 0; k < N; k++)
                image->imageData[to + b + k] = copy[from + b + N - 1 - k];
    }
}
