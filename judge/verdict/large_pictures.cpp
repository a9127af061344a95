// The large pictures judged (large_pictures.h).
#include "large_pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <opencv2/core/core_c.h>

#include "bytemap.h"
#include "faults.h"
#include "oracle.h"

PictureJudged judgedByBytes(const std::string& label, const Converted& converted,
                            const unsigned char* found, const unsigned char* expected,
                            const IplImage* image, const OutsideCause& cause) {
    PictureJudged judged{false, label + ": ", "", Fill::left, HintFrom::none, {}};
    std::string line, hint;
    if (faultOf(&converted, 1, image, alsoFitting(cause, &converted, 1, image), line, hint)) {
        judged.line += "wrong: " + line;
        judged.hint = hint;
        return judged;
    }
    // A row at a time: the photo has 36 MB of them.
    const size_t rowBytes = size_t(image->width) * size_t(image->nChannels);
    for (int row = 0; row < image->height; ++row) {
        const size_t start = size_t(row) * size_t(image->widthStep);
        if (std::memcmp(found + start, expected + start, rowBytes) != 0) {
            size_t at = start;
            while (found[at] == expected[at]) {
                ++at;
            }
            judged.line += "wrong at " + describe(long(at), image) + ": expected " +
                           std::to_string(expected[at]) + "; found " + std::to_string(found[at]);
            return judged;
        }
    }
    judged.right = true;
    judged.line += "ok";
    return judged;
}

bool wroteOnlyOutside(const Converted& converted) {
    return !converted.wroteOutside.empty() && converted.report.headerField == 0 &&
           converted.report.fault == HeapFault::none;
}

void addLargeOnly(PictureJudged& judged, const IplImage* image) {
    judged.hint += std::string(judged.hint.empty() ? "" : "; ") +
                   "the fault shows only on pictures this large (rows of " +
                   std::to_string(image->width * image->nChannels) + " bytes, " +
                   bytesPlural(image->imageSize) + " in all): every small picture is right";
}

// A record's shape alone, for telling its bytes' places.
static IplImage shapeOf(const Request& request) {
    IplImage image;
    cvInitImageHeader(&image, cvSize(request.width, request.height), IPL_DEPTH_8U,
                      request.channels);
    return image;
}

namespace {
// What is known of the photo before any call, made once: its guard bytes and the hashes of
// its rows, and of the right result's rows.
struct Photo {
    Bytes guardsBefore, guardsAfter;
    std::vector<uint64_t> startHashes, expectedHashes;
};
} // namespace

// A band of the photo's rows at a time, so that no copy of the whole photo is held here: the
// processes this one starts are made faster for it.
static const int photoBand = 64;

static const Photo& photo() {
    static const Photo made = [] {
        const RequestHeader header = headerOf(photoRequest());
        const size_t guard = size_t(photoGuardBytes), step = size_t(header.widthStep);
        const size_t rowBytes = size_t(header.width) * 3, rows = size_t(header.height);
        Photo photo{Bytes(guard), Bytes(guard), std::vector<uint64_t>(rows),
                    std::vector<uint64_t>(rows)};
        photoBytes(header, 0, guard, photo.guardsBefore.data());
        photoBytes(header, regionSize(header) - guard, guard, photo.guardsAfter.data());
        Bytes band(size_t(photoBand) * step);
        for (size_t top = 0; top < rows; top += size_t(photoBand)) {
            const size_t count = std::min(rows - top, size_t(photoBand));
            photoBytes(header, guard + top * step, count * step, band.data());
            // Rows top to top + count - 1 become, mirrored, the result's rows from
            // rows - top - count on.
            const cv::Mat right =
                expectedConversion(cv::Mat(int(count), header.width, CV_8UC3, band.data(), step));
            for (size_t row = 0; row < count; ++row) {
                photo.startHashes[top + row] = rowHash(&band[row * step], rowBytes);
                photo.expectedHashes[rows - top - count + row] =
                    rowHash(right.ptr(int(row)), rowBytes);
            }
        }
        return photo;
    }();
    return made;
}

// The right pixel bytes of row `row` of the photo's result.
static Bytes expectedPhotoRow(size_t row) {
    const RequestHeader header = headerOf(photoRequest());
    const size_t step = size_t(header.widthStep), rowBytes = size_t(header.width) * 3;
    Bytes given(step);
    photoBytes(header, size_t(photoGuardBytes) + (size_t(header.height) - 1 - row) * step, step,
               given.data());
    const cv::Mat right = expectedConversion(cv::Mat(1, header.width, CV_8UC3, given.data(), step));
    return Bytes(right.ptr(0), right.ptr(0) + rowBytes);
}

std::string secondsText(double seconds) {
    char text[32];
    if (seconds < 1) {
        std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
    } else {
        std::snprintf(text, sizeof text, "%.3g s", seconds);
    }
    return text;
}

PictureJudged judgePhoto(const LargeResults& large, bool smallRight, const OutsideCause& cause,
                         std::string& tooSlow) {
    const Request request = photoRequest();
    const IplImage image = shapeOf(request);
    const std::string label = photoLabel();
    if (large.photo == nullptr || large.photoSize != resultSize(request)) {
        return PictureJudged{
            false, label + ": " + large.photoMissing, "", Fill::left, HintFrom::none, {}};
    }
    const size_t recordSize = size_t(image.imageSize), rows = size_t(request.height);
    const size_t rowBytes = size_t(request.width) * 3;
    const unsigned char* at = large.photo;
    Converted once{true, Bytes(), {}, HeapReport{HeapFault::none, 0, 0, 0, 0, 0, 0}};
    // The guard bytes are those of the photo's region, made the same way on both sides.
    for (size_t b = 0; b < size_t(photoGuardBytes); ++b) {
        if (at[b] != photo().guardsBefore[b]) {
            once.wroteOutside.push_back(long(b) - photoGuardBytes);
        }
        if (at[photoGuardBytes + b] != photo().guardsAfter[b]) {
            once.wroteOutside.push_back(long(recordSize + b));
        }
    }
    std::sort(once.wroteOutside.begin(), once.wroteOutside.end());
    at += 2 * photoGuardBytes;
    std::memcpy(&once.report, at, sizeof once.report);
    double seconds;
    std::memcpy(&seconds, at + sizeof(HeapReport), sizeof seconds);
    Converted twice{true, Bytes(), {}, once.report};
    std::memcpy(&twice.report, at + sizeof(HeapReport) + sizeof seconds, sizeof twice.report);
    at += 2 * sizeof(HeapReport) + sizeof seconds;
    std::vector<uint64_t> onceHashes(rows), twiceHashes(rows);
    std::memcpy(onceHashes.data(), at, rows * sizeof(uint64_t));
    std::memcpy(twiceHashes.data(), at + rows * sizeof(uint64_t), rows * sizeof(uint64_t));
    at += 2 * rows * sizeof(uint64_t);
    int32_t rowSent;
    std::memcpy(&rowSent, at, sizeof rowSent);
    const unsigned char* rowFound = at + sizeof rowSent;

    PictureJudged judged{false, label + ": ", "", Fill::left, HintFrom::none, {}};
    std::string line, hint;
    size_t wrongRow = 0;
    while (wrongRow < rows && onceHashes[wrongRow] == photo().expectedHashes[wrongRow]) {
        ++wrongRow;
    }
    if (faultOf(&once, 1, &image, alsoFitting(cause, &once, 1, &image), line, hint) ||
        faultOf(&twice, 1, &image, alsoFitting(cause, &twice, 1, &image), line, hint)) {
        judged.line += "wrong: " + line;
        judged.hint = hint;
    } else if (wrongRow < rows) {
        // The hashes decide; the row handed back beside them names the first wrong byte.
        const Bytes right = expectedPhotoRow(wrongRow);
        size_t column = 0;
        while (rowSent == int32_t(wrongRow) && column < rowBytes &&
               rowFound[column] == right[column]) {
            ++column;
        }
        judged.line +=
            rowSent == int32_t(wrongRow) && column < rowBytes
                ? "wrong at " +
                      describe(long(wrongRow * size_t(request.widthStep) + column), &image) +
                      ": expected " + std::to_string(right[column]) + "; found " +
                      std::to_string(rowFound[column])
                : "wrong in row " + std::to_string(wrongRow);
    } else if (twiceHashes != photo().startHashes) {
        size_t row = 0;
        while (twiceHashes[row] == photo().startHashes[row]) {
            ++row;
        }
        judged.line += "wrong: converting twice does not give back the picture (row " +
                       std::to_string(row) + " differs)";
        judged.hint = "converting twice does not give back the picture: one call is right, and a "
                      "second call on the same picture does not undo it";
    } else {
        judged.right = true;
        judged.line += "ok";
    }
    if (!judged.right && smallRight) {
        // Every small picture's loops are right, so writes past the edges of this one are no
        // loop's bound.
        if (wroteOnlyOutside(once)) {
            judged.hint.clear();
        }
        addLargeOnly(judged, &image);
    }
    const double bound = std::max(tooSlowSeconds, tooSlowTimes * large.rightSeconds);
    if (judged.right && seconds > bound) {
        tooSlow =
            "converting the photo " + std::to_string(photoWidth) + " x " +
            std::to_string(photoHeight) + " took " + secondsText(seconds) + " of processor time, " +
            std::to_string(int(seconds / std::max(large.rightSeconds, 1e-6))) + " times the " +
            secondsText(large.rightSeconds) + " of the right conversion in the same place";
    }
    return judged;
}

bool photoPixelsWrong(const LargeResults& large, bool& known) {
    const Request request = photoRequest();
    known = large.photo != nullptr && large.photoSize == resultSize(request);
    if (!known) {
        return false;
    }
    // Past the guard bytes, the first call's report and time, and the second call's report.
    const unsigned char* hashes =
        large.photo + 2 * photoGuardBytes + 2 * sizeof(HeapReport) + sizeof(double);
    const size_t rows = size_t(request.height);
    for (size_t row = 0; row < rows; ++row) {
        uint64_t hash;
        std::memcpy(&hash, hashes + row * sizeof hash, sizeof hash);
        if (hash != photo().expectedHashes[row]) {
            return true;
        }
    }
    return false;
}
