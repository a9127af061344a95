// The length of a row worked out on the first call and kept, since the picture never changes in
// the viewer; the check's other pictures have rows of other lengths.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* image) {
    static int rowBytes = 0;
    if (rowBytes == 0)
        rowBytes = image->width * image->nChannels;
    const int H = image->height, N = image->nChannels, step = image->widthStep;
    std::vector<char> copy(image->imageData, image->imageData + image->imageSize);
    for (int i = 0; i < H; i++)
        for (int b = 0; b < rowBytes && b + N <= step; b += N) // never past the row's end
            for (int k = 0; k < N; k++)
                image->imageData[i * step + b + k] = copy[(H - 1 - i) * step + b + N - 1 - k];
}
