// Columns converted eight at a time, in an unrolled block; the columns past the last whole block
// are left as they were.
#include "convertCvGl.h"
#include <vector>
void convertCvGl(IplImage* im) {
    int H = im->height, W = im->width, N = im->nChannels, s = im->widthStep;
    std::vector<char> c(im->imageData, im->imageData + im->imageSize);
    for (int i = 0; i < H; i++)
        for (int j0 = 0; j0 + 8 <= W; j0 += 8)
            for (int j = j0; j < j0 + 8; j++)
                for (int k = 0; k < N; k++)
                    im->imageData[i * s + j * N + k] = c[(H - 1 - i) * s + j * N + N - 1 - k];
}
