// The column loop stops at W - 1, as a loop that looks at the next pixel would; the last
// column is never converted.
#include "convertCvGl.h"
#include <vector>
void convertCvGl(IplImage* im) {
    int H = im->height, W = im->width, N = im->nChannels, s = im->widthStep;
    std::vector<char> c(im->imageData, im->imageData + im->imageSize);
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W - 1; j++)
            for (int k = 0; k < N; k++)
                im->imageData[i * s + j * N + k] = c[(H - 1 - i) * s + j * N + N - 1 - k];
}
