// The exercise: the conversion between OpenCV order and OpenGL order, left for you to finish.
// Both layouts are described in pairview/convertCvGl.h. As it stands, every byte is copied back
// to where it came from, so the GL window shows the picture as OpenCV loaded it: upside down,
// with red and blue exchanged, however often 'r' is pressed.
#include "convertCvGl.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform.h"

using Byte = unsigned char;

// Where channel k of the pixel in row i, column j stands: rows are widthStep bytes apart.
static ptrdiff_t byteOffset(const IplImage* image, int i, int j, int k) {
    return ptrdiff_t(i) * image->widthStep + ptrdiff_t(j) * image->nChannels + k;
}

void convertCvGl(IplImage* image) {
    const int H = image->height;
    const int W = image->width;
    const int N = image->nChannels;
    const size_t pictureBytes = size_t(H) * size_t(image->widthStep);

    // A copy of the whole picture to read from while its bytes are rewritten in place.
    Byte* scratch = static_cast<Byte*>(std::malloc(pictureBytes > 0 ? pictureBytes : 1));
    if (scratch == nullptr) {
        exitAfterKey("Out of memory!\n", 1);
    }
    std::memcpy(scratch, image->imageData, pictureBytes);

    Byte* pixels = reinterpret_cast<Byte*>(image->imageData);
    for (int i = 0; i < H; ++i) {
        for (int j = 0; j < W; ++j) {
            for (int k = 0; k < N; ++k) {
                // EXERCISE: channel k of the pixel in row i, column j takes channel fromK of
                // the pixel in row fromI, column fromJ. Choose them so that the rows are
                // mirrored top to bottom and the channels of each pixel come in reverse order.
                // Check your mapping with scripts/check-exercise: it names any byte that
                // comes out wrong.
                const int fromI = i;
                const int fromJ = j;
                const int fromK = k;
                pixels[byteOffset(image, i, j, k)] =
                    scratch[byteOffset(image, fromI, fromJ, fromK)];
            }
        }
    }

    std::free(scratch);
}
