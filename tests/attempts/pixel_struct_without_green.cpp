// Each pixel read into a struct of its channels and written back with blue and red swapped;
// the struct's constructor leaves green at 0 and nobody sets it.
#include "convertCvGl.h"

#include <vector>

struct Bgr {
    unsigned char b = 0, g = 0, r = 0;
};

void convertCvGl(IplImage* img) {
    int h = img->height, w = img->width, n = img->nChannels, s = img->widthStep;
    std::vector<char> src(img->imageData, img->imageData + img->imageSize);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const char* p = &src[(h - 1 - y) * s + x * n];
            char* q = img->imageData + y * s + x * n;
            if (n == 3) {
                Bgr px;
                px.b = p[2];
                px.r = p[0];
                q[0] = px.b;
                q[1] = px.g;
                q[2] = px.r;
            } else {
                for (int c = 0; c < n; c++)
                    q[c] = p[n - 1 - c];
            }
        }
}
