// Right: a cv::Mat over the record's bytes, cv::flip for the rows and a loop for the channels.
#include "convertCvGl.h"

#include <algorithm>
#include <opencv2/core.hpp>

void convertCvGl(IplImage* image) {
    cv::Mat pixels(image->height, image->width, CV_8UC(image->nChannels), image->imageData,
                   size_t(image->widthStep));
    cv::flip(pixels, pixels, 0);
    for (int r = 0; r < pixels.rows; ++r) {
        uchar* p = pixels.ptr(r);
        for (int c = 0; c < pixels.cols; ++c) {
            std::reverse(p + c * pixels.channels(), p + (c + 1) * pixels.channels());
        }
    }
}
