// A pixel buffer of a fixed number of pixels, the loop over the columns stopping where the
// buffer ends: a wider picture keeps the rest of each row as it was.
#include "convertCvGl.h"

#include <vector>

const int MAX_WIDTH = 1024;

struct Pixel {
    unsigned char c[4];
};

void convertCvGl(IplImage* image) {
    static Pixel rowCopy[MAX_WIDTH];
    int W = image->width < MAX_WIDTH ? image->width : MAX_WIDTH;
    int N = image->nChannels;
    std::vector<char> copy(image->imageData, image->imageData + image->imageSize);
    for (int i = 0; i < image->height; i++) {
        const char* from = &copy[(image->height - 1 - i) * image->widthStep];
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++)
                rowCopy[j].c[k] = from[j * N + N - 1 - k];
        char* to = image->imageData + i * image->widthStep;
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++)
                to[j * N + k] = rowCopy[j].c[k];
    }
}
