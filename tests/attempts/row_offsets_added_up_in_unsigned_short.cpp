// Two running offsets, one for the row written and one for the row read, kept in unsigned short
// and moved by widthStep each row.
#include "convertCvGl.h"

#include <vector>

void convertCvGl(IplImage* img) {
    unsigned char* data = (unsigned char*)img->imageData;
    std::vector<unsigned char> copy(data, data + img->imageSize);
    const int N = img->nChannels;
    unsigned short to = 0, from = (img->height - 1) * img->widthStep;
    for (int i = 0; i < img->height; ++i) {
        for (int x = 0; x < img->width; ++x)
            for (int k = 0; k < N; ++k)
                data[to + x * N + k] = copy[from + x * N + N - 1 - k];
        to += img->widthStep;
        from -= img->widthStep;
    }
}
