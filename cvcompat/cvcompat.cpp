#include "cvcompat.h"

#include <climits>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform.h"

static int iplDepthOf(const cv::Mat& picture) {
    switch (picture.depth()) {
    case CV_8U:
        return IPL_DEPTH_8U;
    case CV_8S:
        return IPL_DEPTH_8S;
    case CV_16U:
        return IPL_DEPTH_16U;
    case CV_16S:
        return IPL_DEPTH_16S;
    case CV_32S:
        return IPL_DEPTH_32S;
    case CV_32F:
        return IPL_DEPTH_32F;
    default:
        return IPL_DEPTH_64F;
    }
}

// The record keeps its row length and its total size in ints; rows are padded to 4 bytes.
static bool fitsImageRecord(const cv::Mat& picture) {
    const uint64_t rowBytes = (uint64_t(picture.cols) * picture.elemSize() + 3) / 4 * 4;
    return rowBytes <= INT_MAX && rowBytes * uint64_t(picture.rows) <= INT_MAX;
}

// Whether the file starts as a picture of a format the programs are meant to show: JPEG, PNG,
// BMP, TIFF, WebP, the PNM family and PFM, Sun raster, JPEG 2000, OpenEXR and Radiance HDR.
// OpenCV's other decoders are not asked: Debian's build hands a file with DICOM's mark to GDCM,
// which ends the program with a failed assertion on a malformed one (found by the fuzzer).
static bool startsAsAPicture(const char* filename) {
    std::ifstream file(filename, std::ios::binary);
    char start[12] = {};
    file.read(start, sizeof start);
    const std::string head(start, size_t(file.gcount()));
    const auto begins = [&](const std::string& mark) { return head.rfind(mark, 0) == 0; };
    static const std::string marks[] = {"\xFF\xD8\xFF",
                                        "\x89PNG\r\n\x1A\n",
                                        "BM",
                                        std::string("II*\0", 4),
                                        std::string("MM\0*", 4),
                                        "\x59\xA6\x6A\x95",
                                        "\xFF\x4F\xFF\x51",
                                        "\x76\x2F\x31\x01",
                                        "#?RADIANCE",
                                        "#?RGBE",
                                        "PF",
                                        "Pf"};
    for (const std::string& mark : marks) {
        if (begins(mark)) {
            return true;
        }
    }
    const bool pnm = head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7';
    const bool webp = begins("RIFF") && head.size() >= 12 && head.compare(8, 4, "WEBP") == 0;
    const bool jp2 = begins(std::string("\0\0\0\x0CjP  ", 8));
    return pnm || webp || jp2;
}

// OpenCV logs a warning of its own for a file it cannot open; the old call was silent and left
// the report to its caller, as the programs expect.
static cv::Mat readQuietly(const char* filename, int flags) {
    namespace logging = cv::utils::logging;
    const logging::LogLevel level = logging::setLogLevel(logging::LOG_LEVEL_ERROR);
    cv::Mat picture;
    try {
        if (startsAsAPicture(filename)) {
            picture = cv::imread(filename, flags);
        }
    } catch (const cv::Exception&) {
        picture.release();
    }
    logging::setLogLevel(level);
    return picture;
}

IplImage* cvLoadImage(const char* filename, int iscolor) {
    try {
        const cv::Mat picture = readQuietly(filename, iscolor);
        if (picture.empty() || !fitsImageRecord(picture)) {
            return nullptr;
        }
        IplImage* image = cvCreateImage(cvSize(picture.cols, picture.rows), iplDepthOf(picture),
                                        picture.channels());
        cv::Mat rows = cv::cvarrToMat(image);
        picture.copyTo(rows);
        return image;
    } catch (const cv::Exception&) {
        return nullptr;
    }
}

IplImage* cvCloneImageOrNull(const IplImage* image) {
    try {
        return cvCloneImage(image);
    } catch (const cv::Exception&) {
        return nullptr;
    }
}

static std::string extensionOf(const std::string& filename) {
    const size_t slash = filename.find_last_of("/\\");
    const size_t dot = filename.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    return filename.substr(dot);
}

static std::vector<int> encoderParams(const int* params) {
    std::vector<int> list;
    for (; params && params[0] != 0; params += 2) {
        list.push_back(params[0]);
        list.push_back(params[1]);
    }
    return list;
}

int cvSaveImage(const char* filename, const CvArr* image, const int* params) {
    try {
        std::vector<uchar> encoded;
        if (!cv::imencode(extensionOf(filename), cv::cvarrToMat(image), encoded,
                          encoderParams(params))) {
            return 0;
        }
        return replaceFile(filename, encoded) ? 1 : 0;
    } catch (const cv::Exception&) {
        return 0;
    }
}
