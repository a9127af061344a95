// Each pixel's bytes taken as one unsigned int with memcpy, its first and third bytes exchanged,
// and put back; the rows exchanged through a spare row first.
#include "convertCvGl.h"

#include <cstring>
#include <vector>

static void swapRows(IplImage* img) {
    int rowBytes = img->width * img->nChannels;
    std::vector<char> spare(rowBytes);
    for (int i = 0; i < img->height / 2; i++) {
        char* a = img->imageData + i * img->widthStep;
        char* b = img->imageData + (img->height - 1 - i) * img->widthStep;
        memcpy(spare.data(), a, rowBytes);
        memcpy(a, b, rowBytes);
        memcpy(b, spare.data(), rowBytes);
    }
}

void convertCvGl(IplImage* img) {
    swapRows(img);
    int n = img->nChannels;
    for (int i = 0; i < img->height; i++) {
        for (int j = 0; j < img->width; j++) {
            unsigned char* p = (unsigned char*)img->imageData + i * img->widthStep + j * n;
            if (n == 3) {
                unsigned int v;
                memcpy(&v, p, sizeof v);
                unsigned int b0 = v & 0xff, b2 = (v >> 16) & 0xff;
                v = (v & 0xff00ff00) | (b0 << 16) | b2;
                memcpy(p, &v, sizeof v);
            } else {
                for (int k = 0; k < n / 2; k++) {
                    unsigned char t = p[k];
                    p[k] = p[n - 1 - k];
                    p[n - 1 - k] = t;
                }
            }
        }
    }
}
