// Wrong: whole rows exchanged with memcpy, each row taken as width * nChannels bytes.
#include "convertCvGl.h"

#include <algorithm>
#include <cstring>
#include <vector>

void convertCvGl(IplImage* image) {
    const int rowBytes = image->width * image->nChannels;
    std::vector<char> row(rowBytes);
    char* data = image->imageData;
    for (int i = 0; i < image->height / 2; ++i) {
        char* a = data + i * rowBytes;
        char* b = data + (image->height - 1 - i) * rowBytes;
        std::memcpy(row.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row.data(), rowBytes);
    }
    for (int p = 0; p < image->width * image->height; ++p) {
        std::reverse(data + p * image->nChannels, data + (p + 1) * image->nChannels);
    }
}
