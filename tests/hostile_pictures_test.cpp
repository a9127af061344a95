// Whatever file a student drops into _Data under the name Nolup.jpg, each program either shows
// it correctly or says that it cannot: it never crashes, hangs or reports a failure as success.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "harness.h"

namespace fs = std::filesystem;

// The extension, with its leading dot, picks the encoder: ".png" keeps pixels exactly, ".jpg" does
// not. The bytes travel in a std::string, which holds zero bytes too, so the helpers below can cut
// and splice them.
static std::string encoded(const std::string& extension, const cv::Mat& picture) {
    std::vector<uchar> bytes;
    cv::imencode(extension, picture, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Appends the most significant byte first, the order PNG uses for its numbers: 60000 (0xEA60)
// becomes 00 00 EA 60.
static void putUInt32(std::string& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes += char((value >> shift) & 0xFF);
    }
}

// The CRC-32 that closes each PNG chunk, worked out bit by bit. Without a matching value a decoder
// could reject the header for its checksum, before the claimed size matters.
static uint32_t crc32Of(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in only for a set bit. It relies on unsigned wrap-around.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A PNG that is nothing but a header claiming `width` x `height` RGB pixels.
static std::string pngHeaderClaiming(uint32_t width, uint32_t height) {
    // The chunk type starts this string because the CRC covers type and data, but not the length
    // written before them.
    std::string header = "IHDR";
    putUInt32(header, width);
    putUInt32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    // The length counts the data alone: 4 + 4 + 5 = 13, without the four letters of the type.
    putUInt32(png, 13);
    png += header;
    putUInt32(png, crc32Of(header));
    const std::string end = "IEND";
    putUInt32(png, 0);
    png += end;
    putUInt32(png, crc32Of(end));
    return png;
}

// The JPEG with an EXIF block that says the camera was turned: orientation 6, the picture is
// to be shown turned 90 degrees clockwise.
static std::string withExifOrientationSix(const std::string& jpeg) {
    // Explicit lengths keep the zero bytes, at which a plain literal would end. The entry is tag
    // 0x0112, type 3 (16-bit), count 1, with the value 6 in the first two of its four value bytes.
    const std::string tiff = std::string("MM\0\x2a\0\0\0\x08", 8) + // big-endian, IFD at 8
                             std::string("\0\x01", 2) +             // one entry
                             std::string("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) +
                             std::string("\0\0\0\0", 4); // no next IFD
    const std::string exif = std::string("Exif\0\0", 6) + tiff;
    // A JPEG segment's length includes its own two bytes but not the marker: 6 + 26 bytes of
    // content give 34, written as 00 22.
    const size_t length = exif.size() + 2;
    const std::string app1 = std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF);
    // The first two bytes are the start-of-image marker, which must stay in front; the new segment
    // goes directly behind it.
    return jpeg.substr(0, 2) + app1 + exif + jpeg.substr(2);
}

// Overwrites a stretch in the middle of the compressed data with noise.
static std::string withGarbageInScan(std::string jpeg) {
    const size_t scan = jpeg.find("\xFF\xDA");
    // The fixed seed makes the same damage on every run.
    cv::RNG noise(7);
    // With 600 bytes from the scan marker to the end, offsets 200 to 299 are overwritten, so the
    // headers and the end of the file stay intact. The upper bound of uniform() is exclusive, so
    // no 0xFF is written.
    for (size_t i = scan + (jpeg.size() - scan) / 3; i < scan + (jpeg.size() - scan) / 2; ++i) {
        jpeg[i] = char(noise.uniform(0, 255));
    }
    return jpeg;
}

// Goes through ImageMagick's convert, handing it the pixels as a lossless PNG. Both files lie in
// the tree's root, outside the data directory the programs read.
static std::string cmykJpegOf(const cv::Mat& picture, const Tree& tree) {
    const std::string rgb = tree.root + "/rgb.png", cmyk = tree.root + "/cmyk.jpg";
    cv::imwrite(rgb, picture);
    runCommand({"convert", rgb, "-colorspace", "CMYK", cmyk});
    return readFile(cmyk);
}

struct Input {
    std::string bytes;         // the content of Nolup.jpg
    cv::Mat shows;             // what the programs must show; empty: they must refuse it
    bool showsWhatOpenCvReads; // what only OpenCV's decoders can say: a partly decoded JPEG,
                               // CMYK, EXIF orientation; `shows` is then cv::imread's picture
    bool asPlainUser;          // run as a user whom file permissions stop
};

// Writes the input called `name` into the tree as Nolup.jpg.
static Input prepare(const std::string& name, const Tree& tree) {
    const std::string picturePath = tree.data + "/Nolup.jpg";
    // The width of 75 is above the 69 pixels below which the test skips the OpenCV window, and the
    // unequal sides make a quarter turn visible in the size.
    const cv::Mat picture = quadrantPicture(75, 40);
    // Refusal is the default: a branch that sets neither `shows` nor `showsWhatOpenCvReads`
    // expects the error. A name matching no branch would be tested as an empty file.
    Input input{"", cv::Mat(), false, false};
    if (name == "zero-byte file") {
    } else if (name == "text file") {
        input.bytes = "Not a picture: the notes of a lecture on pixel layouts.\n";
    } else if (name == "JPEG cut in half") {
        const std::string jpeg = encoded(".jpg", quadrantPicture(160, 120));
        input.bytes = jpeg.substr(0, jpeg.size() / 2);
        input.showsWhatOpenCvReads = true; // the part decoded, the rest filled in
    } else if (name == "JPEG with garbage in its data") {
        input.bytes = withGarbageInScan(encoded(".jpg", quadrantPicture(160, 120)));
        input.showsWhatOpenCvReads = true;
    } else if (name == "PNG claiming 60000 x 60000") {
        // 3.6 billion pixels, above OpenCV's default limit of 2^30 (about 1.07 billion).
        input.bytes = pngHeaderClaiming(60000, 60000);
    } else if (name == "PNG claiming 32000 x 32000, under the pixel limit") {
        // 1.024 billion pixels pass that limit, yet at three bytes each need about 3 GB, and no
        // pixel data follows the header.
        input.bytes = pngHeaderClaiming(32000, 32000);
    } else if (name == "directory") {
        // Returns early because no bytes can be written to a path that is a directory.
        fs::create_directory(picturePath);
        return input;
    } else if (name == "file without read permission") {
        input.bytes = encoded(".png", picture);
        input.asPlainUser = true;
    } else if (name == "grey JPEG") {
        cv::Mat grey;
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
        input.bytes = encoded(".jpg", grey);
        input.showsWhatOpenCvReads = true;
    } else if (name == "CMYK JPEG") {
        input.bytes = cmykJpegOf(picture, tree);
        input.showsWhatOpenCvReads = true;
    } else if (name == "16-bit PNG") {
        cv::Mat deep;
        // 257 spreads 0..255 exactly over 0..65535 (255 * 257 = 65535) and repeats the value in
        // both bytes, so reducing to 8 bits gives the original picture back.
        picture.convertTo(deep, CV_16UC3, 257);
        input.bytes = encoded(".png", deep);
        input.shows = picture;
    } else if (name == "PNG with alpha") {
        std::vector<cv::Mat> channels;
        cv::split(picture, channels);
        channels.push_back(cv::Mat(picture.size(), CV_8U, cv::Scalar(255)));
        channels[3](cv::Rect(0, 0, 20, 20)) = 9; // mostly transparent: must not show
        cv::Mat withAlpha;
        cv::merge(channels, withAlpha);
        input.bytes = encoded(".png", withAlpha);
        input.shows = picture;
    } else if (name == "JPEG turned by EXIF") {
        input.bytes = withExifOrientationSix(encoded(".jpg", picture));
        input.showsWhatOpenCvReads = true;
    } else if (name == "1 x 1 picture") {
        input.bytes = encoded(".png", quadrantPicture(1, 1));
        input.shows = quadrantPicture(1, 1);
    } else if (name == "2000 x 2 picture") {
        input.bytes = encoded(".png", quadrantPicture(2000, 2));
        input.shows = quadrantPicture(2000, 2);
    }
    writeFile(picturePath, input.bytes);
    if (input.showsWhatOpenCvReads) {
        // Read back from the written file, since JPEG loss makes the source picture no exact
        // reference. If OpenCV cannot decode it, `shows` stays empty and the test expects a
        // refusal.
        input.shows = cv::imread(picturePath, cv::IMREAD_COLOR);
    }
    if (input.asPlainUser) {
        // Opens the root to the other user, who must get through it; the picture then loses its
        // read permission, after its content has been written.
        fs::permissions(tree.root, fs::perms::all);
        fs::permissions(picturePath, fs::perms::owner_write);
    }
    return input;
}

// Each name must match a branch of prepare() exactly, and must stay distinct once testNameOf() has
// replaced its punctuation.
static const std::string inputNames[] = {"zero-byte file",
                                         "text file",
                                         "JPEG cut in half",
                                         "JPEG with garbage in its data",
                                         "PNG claiming 60000 x 60000",
                                         "PNG claiming 32000 x 32000, under the pixel limit",
                                         "directory",
                                         "file without read permission",
                                         "grey JPEG",
                                         "CMYK JPEG",
                                         "16-bit PNG",
                                         "PNG with alpha",
                                         "JPEG turned by EXIF",
                                         "1 x 1 picture",
                                         "2000 x 2 picture"};

static const std::string programs[] = {PAIRVIEW_PROGRAM, PAIRVIEW_BLANK_PROGRAM, SOLOVIEW_PROGRAM};

static bool isSoloview(const std::string& program) {
    return program == SOLOVIEW_PROGRAM;
}

// The parameters are a program's path and an input's name; three programs and fifteen inputs make
// 45 cases.
class HostilePicture : public testing::TestWithParam<std::tuple<std::string, std::string>> {};

TEST_P(HostilePicture, IsShownCorrectlyOrRefusedWithTheError) {
    const std::string program = std::get<0>(GetParam());
    const std::string name = std::get<1>(GetParam());
    // The empty picture makes makeTree() write none, leaving the name free for prepare(), which
    // must finish before the program starts.
    const Tree tree = makeTree(cv::Mat());
    const Input input = prepare(name, tree);
    const Started run = startProgram(program, tree, input.asPlainUser);

    if (input.shows.empty()) {
        // A crash or a hang comes back as -1, so only a deliberate exit with status 1 passes.
        EXPECT_EQ(waitForExit(run.pid, 30), 1) << "it must refuse " << name;
        const std::string error = readFile(run.errFile);
        const std::string expected = "\nError! Press any key to exit.\n";
        // Compares only the end, so decoder messages may come first. The min() keeps a shorter
        // output from wrapping the unsigned start position, which would make substr() throw.
        EXPECT_EQ(error.substr(error.size() - std::min(error.size(), expected.size())), expected);
        EXPECT_TRUE(windowsTitled("Nolup.jpg").empty());
        EXPECT_TRUE(windowsTitled("../../_Data/Nolup.jpg").empty());
        return;
    }
    // Captured windows are 8-bit BGR, so a pixel comparison needs the same type here.
    ASSERT_EQ(input.shows.type(), CV_8UC3);
    // Qt stretches pictures narrower than its least window width, 69 pixels.
    const bool openCvWindowIsExact = input.shows.cols >= 69;
    if (isSoloview(program)) {
        const std::string window = waitForWindow("../../_Data/Nolup.jpg");
        ASSERT_FALSE(window.empty());
        if (openCvWindowIsExact) {
            EXPECT_TRUE(showsInside(waitForPictureInside(window, input.shows), input.shows));
        }
        pressKey(window, "q");
    } else {
        const ViewerWindows windows = waitForViewerWindows("Nolup.jpg", input.shows.rows);
        ASSERT_FALSE(windows.gl.empty()) << readFile(run.errFile);
        // One decoded picture is expected in two forms: flipped and exchanged in the GL window,
        // unchanged in the OpenCV window.
        const cv::Mat glView = flippedAndExchanged(input.shows);
        EXPECT_TRUE(samePixels(waitForPixels(windows.gl, glView), glView));
        if (openCvWindowIsExact) {
            EXPECT_TRUE(showsInside(waitForPictureInside(windows.cv, input.shows), input.shows));
        }
        pressKey(windows.gl, "Escape");
    }
    // Showing the picture is not enough: the program must also end with status 0 within ten
    // seconds of the key.
    EXPECT_EQ(waitForExit(run.pid, 10), 0) << readFile(run.errFile);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "16-bit PNG" becomes
// "16_bit_PNG" behind the program's file name.
static std::string testNameOf(const testing::TestParamInfo<HostilePicture::ParamType>& info) {
    std::string name =
        fs::path(std::get<0>(info.param)).filename().string() + "_" + std::get<1>(info.param);
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostilePicture,
                         testing::Combine(testing::ValuesIn(programs),
                                          testing::ValuesIn(inputNames)),
                         testNameOf);

// The EXIF input must really be turned, or the test above proves nothing about orientation.
TEST(HostilePictureInputs, TheExifOrientationTurnsThePicture) {
    const Tree tree = makeTree(cv::Mat());
    const Input input = prepare("JPEG turned by EXIF", tree);
    // cv::Size is width by height: the 75 x 40 picture must come back as 40 x 75.
    EXPECT_EQ(input.shows.size(), cv::Size(40, 75));
}
