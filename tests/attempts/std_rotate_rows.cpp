// The rows put in a vector and moved with std::rotate, where std::reverse was meant.
#include "convertCvGl.h"

#include <algorithm>
#include <vector>

void convertCvGl(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels;
    std::vector<std::vector<unsigned char>> rows;
    for (int i = 0; i < H; ++i) {
        unsigned char* p = reinterpret_cast<unsigned char*>(image->imageData + i * image->widthStep);
        rows.emplace_back(p, p + W * N);
    }
    std::rotate(rows.begin(), rows.begin() + H / 2, rows.end());
    for (int i = 0; i < H; ++i) {
        unsigned char* p = reinterpret_cast<unsigned char*>(image->imageData + i * image->widthStep);
        for (int j = 0; j < W; ++j)
            for (int k = 0; k < N; ++k)
                p[j * N + k] = rows[i][j * N + (N - 1 - k)];
    }
}
