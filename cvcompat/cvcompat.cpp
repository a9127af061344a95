#include "cvcompat.h"

#include <climits>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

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
    const size_t slash = filename.find_last_of('/');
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

static bool writeAll(int fd, const std::vector<uchar>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// mkstemp creates the file readable by its owner alone; give it the mode a plain new file gets.
static mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A name of fixed length, so that it fits wherever the file's own name fits.
static std::string temporaryNameBeside(const std::string& filename) {
    const size_t slash = filename.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : filename.substr(0, slash);
    return directory + "/.saving-XXXXXX";
}

static bool replaceFile(const std::string& filename, const std::vector<uchar>& bytes) {
    std::string tempName = temporaryNameBeside(filename);
    const int fd = mkstemp(tempName.data());
    if (fd < 0) {
        return false;
    }
    const bool written = fchmod(fd, newFileMode()) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (written && closed && rename(tempName.c_str(), filename.c_str()) == 0) {
        return true;
    }
    unlink(tempName.c_str());
    return false;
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
