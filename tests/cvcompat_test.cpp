// cvLoadImage and cvSaveImage, the stand-ins for the calls OpenCV 4 dropped: the record they
// make, what they refuse, and what a save leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cvcompat.h"
#include "harness.h"

namespace fs = std::filesystem;

static cv::Mat matOf(const IplImage* image) {
    return cv::cvarrToMat(image);
}

TEST(CvLoadImage, GivesAnEightBitBgrRecordWithRowsPaddedToFourBytes) {
    const Tree tree = makeTree(cv::Mat());
    const cv::Mat picture = quadrantPicture(5, 3);
    ASSERT_TRUE(cv::imwrite(tree.data + "/five.png", picture));

    IplImage* image = cvLoadImage((tree.data + "/five.png").c_str(), 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 5);
    EXPECT_EQ(image->height, 3);
    EXPECT_EQ(image->nChannels, 3);
    EXPECT_EQ(image->depth, IPL_DEPTH_8U);
    EXPECT_EQ(image->widthStep, 16);
    EXPECT_EQ(image->imageSize, 48);
    EXPECT_TRUE(samePixels(matOf(image), picture));
    cvReleaseImage(&image);
}

// Pictures stored otherwise, each with the three-channel picture it must load as.
struct Stored {
    const char* name;
    cv::Mat stored, loaded;
};

static std::vector<Stored> storedOtherwise() {
    const cv::Mat colour = quadrantPicture(9, 7);
    cv::Mat grey, greyAsColour, deep, withAlpha;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, greyAsColour, cv::COLOR_GRAY2BGR);
    colour.convertTo(deep, CV_16UC3, 257); // 8-bit value v is stored as v * 257
    cv::cvtColor(colour, withAlpha, cv::COLOR_BGR2BGRA);
    withAlpha.setTo(cv::Scalar(0, 0, 0, 7), grey > 200); // transparency must not show
    cv::Mat alphaDropped;
    cv::cvtColor(withAlpha, alphaDropped, cv::COLOR_BGRA2BGR);
    return {{"grey.png", grey, greyAsColour},
            {"deep.png", deep, colour},
            {"alpha.png", withAlpha, alphaDropped}};
}

TEST(CvLoadImage, TurnsGreySixteenBitAndAlphaPicturesIntoEightBitBgr) {
    const Tree tree = makeTree(cv::Mat());
    for (const Stored& stored : storedOtherwise()) {
        const std::string path = tree.data + "/" + stored.name;
        ASSERT_TRUE(cv::imwrite(path, stored.stored));
        IplImage* image = cvLoadImage(path.c_str(), 1);
        ASSERT_NE(image, nullptr) << stored.name;
        EXPECT_EQ(image->nChannels, 3) << stored.name;
        EXPECT_EQ(image->depth, IPL_DEPTH_8U) << stored.name;
        EXPECT_TRUE(samePixels(matOf(image), stored.loaded)) << stored.name;
        cvReleaseImage(&image);
    }
}

TEST(CvLoadImage, GivesNullForWhatIsNoPicture) {
    const Tree tree = makeTree(cv::Mat());
    writeFile(tree.data + "/empty.jpg", "");
    writeFile(tree.data + "/text.jpg", "This is a text, not a picture.\n");
    fs::create_directory(tree.data + "/folder.jpg");
    // What the fuzzer found: a file that OpenCV hands to its DICOM decoder, which ends the
    // program with a failed assertion instead of saying it cannot decode it.
    writeFile(tree.data + "/dicom.jpg", std::string("N\x7f\0", 3) + std::string(111, 'B') + "]" +
                                            std::string(10, 'B') + std::string("DICM\0", 5));
    for (const char* name : {"missing.jpg", "empty.jpg", "text.jpg", "folder.jpg", "dicom.jpg"}) {
        EXPECT_EQ(cvLoadImage((tree.data + "/" + name).c_str(), 1), nullptr) << name;
    }
}

// 30000 x 24000 pixels fit OpenCV's pixel limit, but three bytes each make 2.16e9 bytes, more
// than the record's int sizes hold. A one-bit bitmap keeps the file at 90 MB.
TEST(CvLoadImage, RefusesAPictureTooLargeForTheRecord) {
    const Tree tree = makeTree(cv::Mat());
    const std::string path = tree.data + "/huge.pbm";
    std::ofstream bitmap(path, std::ios::binary);
    bitmap << "P4\n30000 24000\n";
    const std::string row(30000 / 8, '\0');
    for (int i = 0; i < 24000; ++i) {
        bitmap << row;
    }
    bitmap.close();
    EXPECT_EQ(cvLoadImage(path.c_str(), 1), nullptr);
}

#if !defined(__SANITIZE_ADDRESS__)
// The address space is cut down to what the process uses, in a child of the test.
TEST(CvCloneImageOrNull, GivesNullWhenMemoryRunsOut) {
    if (!addressSpaceLimitHolds()) {
        GTEST_SKIP() << "the address-space limit (RLIMIT_AS) does not hold here, as under an "
                        "emulator such as qemu-user";
    }
    IplImage* image = cvCreateImage(cvSize(4096, 4096), IPL_DEPTH_8U, 3);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!limitAddressSpaceToUsePlus(4 << 20)) {
            _exit(2);
        }
        _exit(cvCloneImageOrNull(image) == nullptr ? 0 : 1);
    }
    EXPECT_EQ(waitForExit(child, 30), 0);
    cvReleaseImage(&image);
}
#endif

TEST(CvSaveImage, WritesTheFileWholeAndLeavesNothingElse) {
    const Tree tree = makeTree(cv::Mat());
    const cv::Mat picture = quadrantPicture(75, 40);
    IplImage header = cvIplImage(picture);
    const std::string path = tree.data + "/example.bmp";

    const mode_t mask = umask(022);
    EXPECT_EQ(cvSaveImage(path.c_str(), &header, nullptr), 1);
    umask(mask);

    EXPECT_TRUE(samePixels(cv::imread(path, cv::IMREAD_UNCHANGED), picture));
    EXPECT_EQ(filesIn(tree.data), std::vector<std::string>({"example.bmp"}));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644)) << "the mode of a new file";
}

TEST(CvSaveImage, GivesZeroAndTouchesNothingWhenItCannotSave) {
    const Tree tree = makeTree(cv::Mat());
    const cv::Mat picture = quadrantPicture(8, 8);
    IplImage header = cvIplImage(picture);
    writeFile(tree.data + "/example.xyz", "earlier");

    EXPECT_EQ(cvSaveImage((tree.data + "/gone/example.bmp").c_str(), &header, nullptr), 0);
    EXPECT_EQ(cvSaveImage((tree.data + "/example.xyz").c_str(), &header, nullptr), 0)
        << "no format has that extension";
    EXPECT_EQ(cvSaveImage((tree.data + "/example").c_str(), &header, nullptr), 0);
    EXPECT_EQ(readFile(tree.data + "/example.xyz"), "earlier");
    EXPECT_EQ(filesIn(tree.data), std::vector<std::string>({"example.xyz"}));
}
