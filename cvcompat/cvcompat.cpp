#include "cvcompat.h"

#include <climits>
#include <cstdint>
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

// OpenCV logs a warning of its own for a file it cannot open; the old call was silent and left
// the report to its caller, as the programs expect.
static cv::Mat readQuietly(const char* filename, int flags) {
    namespace logging = cv::utils::logging;
    const logging::LogLevel level = logging::setLogLevel(logging::LOG_LEVEL_ERROR);
    cv::Mat picture;
    try {
        picture = cv::imread(filename, flags);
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
