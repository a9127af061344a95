// Each row kept as a std::string made from the row's characters, the mirrored row read from it.
#include "convertCvGl.h"

#include <cstring>
#include <string>
#include <vector>

void convertCvGl(IplImage* image) {
    int H = image->height, W = image->width, N = image->nChannels, S = image->widthStep;
    std::vector<std::string> rows;
    for (int i = 0; i < H; i++) {
        std::vector<char> line(W * N + 1);
        strncpy(line.data(), image->imageData + i * S, W * N);
        rows.push_back(std::string(line.data(), W * N));
    }
    for (int i = 0; i < H; i++)
        for (int j = 0; j < W; j++)
            for (int k = 0; k < N; k++)
                image->imageData[i * S + j * N + k] = rows[H - 1 - i][j * N + N - 1 - k];
}
