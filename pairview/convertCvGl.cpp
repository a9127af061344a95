#include "convertCvGl.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "reverseChannels.h"

using Byte = unsigned char;

static Byte* rowOf(IplImage* image, int row) {
    return reinterpret_cast<Byte*>(image->imageData) + ptrdiff_t(row) * image->widthStep;
}

void convertCvGl(IplImage* image) {
    const int H = image->height;
    const size_t W = size_t(image->width);
    const size_t N = size_t(image->nChannels);
    const size_t rowBytes = W * N;

    // The rows are exchanged in pairs, so one row of scratch is all the rewrite needs.
    Byte* scratch = static_cast<Byte*>(std::malloc(rowBytes > 0 ? rowBytes : 1));
    if (scratch == nullptr) {
        exitAfterKey("Out of memory!\n", 1);
    }

    // Row i takes row H - 1 - i, and row H - 1 - i takes row i, each with its channels reversed.
    for (int i = 0; i < H - 1 - i; ++i) {
        Byte* upper = rowOf(image, i);
        Byte* lower = rowOf(image, H - 1 - i);
        std::memcpy(scratch, upper, rowBytes);
        reverseChannels(upper, lower, W, N);
        reverseChannels(lower, scratch, W, N);
    }
    // The middle row of an odd height stays where it is; only its channels turn round.
    if (H % 2 == 1) {
        Byte* middle = rowOf(image, H / 2);
        std::memcpy(scratch, middle, rowBytes);
        reverseChannels(middle, scratch, W, N);
    }

    std::free(scratch);
}
