// The exercise's conversion as shipped copies every byte back to where it came from.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core/core_c.h>

#include "convertCvGl.h"
#include "oracle.h"

class ExerciseConversion : public testing::TestWithParam<cv::Size> {};

TEST_P(ExerciseConversion, LeavesEveryByteAsItWas) {
    IplImage* image = makeRecord(GetParam().width, GetParam().height, 3);
    const std::vector<char> before(image->imageData, image->imageData + image->imageSize);

    convertCvGl(image);

    EXPECT_EQ(std::vector<char>(image->imageData, image->imageData + image->imageSize), before);
    cvReleaseImage(&image);
}

// 5 and 75 pixels give padded rows, 4 and 64 unpadded ones.
INSTANTIATE_TEST_SUITE_P(Widths, ExerciseConversion,
                         testing::Values(cv::Size(4, 2), cv::Size(5, 3), cv::Size(75, 41),
                                         cv::Size(64, 48), cv::Size(1, 1)));
