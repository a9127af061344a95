// The conversion between OpenCV order and OpenGL order, against OpenCV's flip and a channel
// reversal, on pictures of every kind of row: padded and not, one row, one column, one and
// four channels, and widths where the vector loops leave a tail. Each test runs with every
// version of the inner loop that this processor can run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <opencv2/core/core_c.h>

#include "convertCvGl.h"
#include "exchangeRows.h"
#include "oracle.h"

struct Shape {
    int width, height, channels;
};

static void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.width << " x " << shape.height << " x " << shape.channels;
}

static std::vector<char> allBytesOf(const IplImage* image) {
    return std::vector<char>(image->imageData, image->imageData + image->imageSize);
}

static IplImage headerOf(const IplImage* image) {
    return *image;
}

static bool sameHeader(const IplImage& a, const IplImage& b) {
    return a.width == b.width && a.height == b.height && a.nChannels == b.nChannels &&
           a.widthStep == b.widthStep && a.imageData == b.imageData && a.imageSize == b.imageSize;
}

using VersionAndShape = std::tuple<std::string, Shape>;

class ConvertCvGl : public testing::TestWithParam<VersionAndShape> {
  protected:
    void SetUp() override {
        if (!useVersion(std::get<0>(GetParam()).c_str())) {
            GTEST_SKIP() << "this processor cannot run " << std::get<0>(GetParam());
        }
    }
};

TEST_P(ConvertCvGl, MirrorsRowsAndReversesChannelsAndLeavesPaddingAndHeaderAlone) {
    const Shape shape = std::get<1>(GetParam());
    IplImage* image = makeRecord(shape.width, shape.height, shape.channels, 0xA5);
    const cv::Mat expected = expectedConversion(pixelsOf(image).clone());
    const IplImage header = headerOf(image);

    convertCvGl(image);

    EXPECT_EQ(cv::countNonZero(pixelsOf(image).reshape(1) != expected.reshape(1)), 0);
    EXPECT_TRUE(sameHeader(*image, header));
    const size_t rowBytes = size_t(shape.width) * size_t(shape.channels);
    for (int row = 0; row < shape.height; ++row) {
        for (size_t b = rowBytes; b < size_t(image->widthStep); ++b) {
            ASSERT_EQ(static_cast<unsigned char>(image->imageData[row * image->widthStep + b]),
                      0xA5)
                << "padding byte " << b << " of row " << row << " was written";
        }
    }
    cvReleaseImage(&image);
}

TEST_P(ConvertCvGl, TwiceGivesBackEveryByte) {
    const Shape shape = std::get<1>(GetParam());
    IplImage* image = makeRecord(shape.width, shape.height, shape.channels);
    const std::vector<char> before = allBytesOf(image);

    convertCvGl(image);
    convertCvGl(image);

    EXPECT_EQ(allBytesOf(image), before);
    cvReleaseImage(&image);
}

static const Shape shapes[] = {{4, 2, 3}, // rows of 12 bytes, no padding
                               {7, 1, 3}, // one row: only the channels turn round
                               {1, 6, 3}, // one column
                               {1, 5, 3},    {2, 4, 3},  {3, 3, 3},  {5, 4, 3},
                               {75, 41, 3}, // 225 bytes a row, 3 of padding, odd height
                               {64, 48, 3}, // unpadded
                               {15, 3, 3},   {16, 3, 3}, {17, 2, 3}, {31, 3, 3},
                               {32, 3, 3},   {33, 2, 3}, {47, 3, 3}, {48, 2, 3},
                               {49, 3, 3},   {63, 3, 3}, {65, 3, 3}, {97, 2, 3},
                               {1027, 9, 3},             // vector loops and their tails
                               {5, 3, 1},    {6, 4, 1},  // one channel: only the rows are mirrored
                               {5, 3, 4},    {75, 6, 4}, // four channels
                               {1, 1, 3}};

static std::string nameOf(const testing::TestParamInfo<VersionAndShape>& info) {
    const Shape& shape = std::get<1>(info.param);
    return std::get<0>(info.param) + "_" + std::to_string(shape.width) + "x" +
           std::to_string(shape.height) + "x" + std::to_string(shape.channels);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ConvertCvGl,
    testing::Combine(testing::ValuesIn(std::vector<std::string>(std::begin(exchangeRowsVersions),
                                                                std::end(exchangeRowsVersions))),
                     testing::ValuesIn(shapes)),
    nameOf);
