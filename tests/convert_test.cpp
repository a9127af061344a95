// The conversion between OpenCV order and OpenGL order, against OpenCV's flip and a channel
// reversal, on pictures of every kind of row: padded and not, one row, one column, one and
// four channels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <opencv2/core/core_c.h>

#include "convertCvGl.h"
#include "harness.h"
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

class ConvertCvGl : public testing::TestWithParam<Shape> {};

TEST_P(ConvertCvGl, MirrorsRowsAndReversesChannelsAndLeavesPaddingAndHeaderAlone) {
    const Shape shape = GetParam();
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
    const Shape shape = GetParam();
    IplImage* image = makeRecord(shape.width, shape.height, shape.channels);
    const std::vector<char> before = allBytesOf(image);

    convertCvGl(image);
    convertCvGl(image);

    EXPECT_EQ(allBytesOf(image), before);
    cvReleaseImage(&image);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ConvertCvGl,
    testing::Values(Shape{4, 2, 3}, // rows of 12 bytes, no padding
                    Shape{7, 1, 3}, // one row: only the channels turn round
                    Shape{1, 6, 3}, // one column
                    Shape{1, 5, 3}, Shape{2, 4, 3}, Shape{3, 3, 3}, Shape{5, 4, 3},
                    Shape{75, 41, 3}, // 225 bytes a row, 3 of padding, odd height
                    Shape{64, 48, 3}, // unpadded
                    Shape{5, 3, 1},   // one channel: only the rows are mirrored
                    Shape{6, 4, 1}, Shape{5, 3, 4}, Shape{75, 6, 4},
                    Shape{1027, 9, 3}, // long rows with a ragged end
                    Shape{1, 1, 3}));

// The scratch space is made impossible to get by running the conversion in a process whose
// address space has been cut down; the program itself is not changed for the test.
TEST(OutOfMemory, TheConversionSaysSoAndEndsWithStatusOne) {
    const Tree tree = makeTree(cv::Mat());
    const Started probe = startProgram(OOM_PROBE_PROGRAM, tree);
    EXPECT_EQ(waitForExit(probe.pid, 30), 1);
    EXPECT_EQ(readFile(probe.errFile), "Out of memory!\n");
    EXPECT_EQ(readFile(probe.outFile), "");
}
