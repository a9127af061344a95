// Right: a small class that holds a spare row and exchanges rows through it.
#include "convertCvGl.h"

#include <algorithm>
#include <vector>

class RowSwapper {
  public:
    explicit RowSwapper(IplImage* image)
        : image_(image), spare_(size_t(image->width) * image->nChannels) {}

    void swapAndReverse(int a, int b) {
        char* rowA = row(a);
        char* rowB = row(b);
        std::copy(rowA, rowA + spare_.size(), spare_.begin());
        reversedInto(rowB, rowA);
        if (a != b)
            reversedInto(spare_.data(), rowB);
    }

  private:
    char* row(int i) { return image_->imageData + i * image_->widthStep; }

    void reversedInto(const char* from, char* to) {
        const int N = image_->nChannels;
        std::vector<char> pixels(from, from + spare_.size());
        for (int j = 0; j < image_->width; ++j)
            for (int k = 0; k < N; ++k)
                to[j * N + k] = pixels[j * N + N - 1 - k];
    }

    IplImage* image_;
    std::vector<char> spare_;
};

void convertCvGl(IplImage* image) {
    RowSwapper swapper(image);
    for (int i = 0; i < (image->height + 1) / 2; ++i)
        swapper.swapAndReverse(i, image->height - 1 - i);
}
