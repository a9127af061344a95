// libFuzzer target: any bytes as the content of the picture file. Whatever cvLoadImage makes of
// them must be a well-formed 8-bit three-channel record, and the conversion must turn it into
// the oracle's result and, applied a second time, give back every loaded byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <opencv2/core/core_c.h>

#include "convertCvGl.h"
#include "cvcompat.h"
#include "oracle.h"

static int pictureFile = -1;
static std::string picturePath;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Headers may claim any size; decoding stays small enough to fuzz quickly.
    setenv("OPENCV_IO_MAX_IMAGE_PIXELS", "4194304", 1);
    pictureFile = memfd_create("Nolup.jpg", 0);
    picturePath = "/proc/self/fd/" + std::to_string(pictureFile);
    return 0;
}

static void writePictureFile(const uint8_t* data, size_t size) {
    if (ftruncate(pictureFile, 0) != 0 || pwrite(pictureFile, data, size, 0) != ssize_t(size)) {
        std::abort();
    }
}

static bool wellFormed(const IplImage* image) {
    return image->nChannels == 3 && image->depth == IPL_DEPTH_8U && image->width > 0 &&
           image->height > 0 && image->widthStep % 4 == 0 && image->widthStep >= image->width * 3 &&
           image->imageSize == image->widthStep * image->height;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writePictureFile(data, size);
    IplImage* image = cvLoadImage(picturePath.c_str(), 1);
    if (image == nullptr) {
        return 0;
    }
    if (!wellFormed(image)) {
        std::abort();
    }
    const std::vector<char> loaded(image->imageData, image->imageData + image->imageSize);
    const cv::Mat expected = expectedConversion(pixelsOf(image).clone());

    convertCvGl(image);
    if (cv::countNonZero(pixelsOf(image).reshape(1) != expected.reshape(1)) != 0) {
        std::abort();
    }
    convertCvGl(image);
    if (std::vector<char>(image->imageData, image->imageData + image->imageSize) != loaded) {
        std::abort();
    }
    cvReleaseImage(&image);
    return 0;
}
