/*
 * Computes the right answer of a conversion and builds the 8-bit records it is tried on. Both go
 * through cv::Mat, the second as a view over the record's own memory.
 */
#include "oracle.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/core/core_c.h>

#include "guarded.h"

cv::Mat expectedConversion(const cv::Mat& pixels) {
    cv::Mat flipped;
    cv::flip(pixels, flipped, 0);
    std::vector<cv::Mat> channels;
    cv::split(flipped, channels);
    std::reverse(channels.begin(), channels.end());
    cv::Mat reversed;
    cv::merge(channels, reversed);
    return reversed;
}

cv::Mat pixelsOf(IplImage* image) {
    return cv::cvarrToMat(image);
}

IplImage* makeRecord(int width, int height, int channels, unsigned char fillByte, int widthStep) {
    IplImage* image = nullptr;
    if (widthStep == 0) {
        image = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels);
    } else {
        image = cvCreateImageHeader(cvSize(width, height), IPL_DEPTH_8U, channels);
        // The step and size must be set before cvCreateData, which allocates imageSize bytes.
        image->align = alignOf(width, channels, widthStep);
        image->widthStep = widthStep;
        image->imageSize = widthStep * height;
        cvCreateData(image);
    }
    // The view below covers pixels only, so the padding keeps this byte.
    std::memset(image->imageData, fillByte, size_t(image->imageSize));
    cv::Mat pixels = pixelsOf(image);
    // Seeded by shape alone, so the same shape gets the same pixels again.
    cv::RNG numbers(uint64_t(width) * 1000003u + uint64_t(height) * 101u + uint64_t(channels));
    numbers.fill(pixels, cv::RNG::UNIFORM, 0, 256);
    return image;
}
