// The channel loop bounded by 3, as for a colour picture, with the order 2 - k: on four
// channels the fourth stays, and the other three come in the wrong order.
#include "convertCvGl.h"
#include <vector>
void convertCvGl(IplImage* im) {
    int H = im->height, W = im->width, N = im->nChannels, s = im->widthStep;
    std::vector<char> c(im->imageData, im->imageData + im->imageSize);
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < 3 && k < N; k++)
                im->imageData[i * s + j * N + k] = c[(H - 1 - i) * s + j * N + (N > 2 ? 2 - k : k)];
}
