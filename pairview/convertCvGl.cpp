#include "convertCvGl.h"

#include <cstddef>

#include "exchangeRows.h"

using Byte = unsigned char;

static Byte* rowOf(IplImage* image, int row) {
    return reinterpret_cast<Byte*>(image->imageData) + ptrdiff_t(row) * image->widthStep;
}

void convertCvGl(IplImage* image) {
    const int H = image->height;
    const size_t W = size_t(image->width);
    const size_t N = size_t(image->nChannels);

    // Row i takes row H - 1 - i and row H - 1 - i takes row i, in one exchange, and in each
    // pixel channel k takes channel N - 1 - k.
    for (int i = 0; i < H - 1 - i; ++i) {
        exchangeRows(rowOf(image, i), rowOf(image, H - 1 - i), W, N);
    }
    // The middle row of an odd height is its own mirror: only its channels turn round.
    if (H % 2 == 1) {
        reverseChannels(rowOf(image, H / 2), W, N);
    }
}
