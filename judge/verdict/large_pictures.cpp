// The large pictures judged (large_pictures.h).
#include "large_pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <opencv2/core/core_c.h>

#include "bytemap.h"
#include "faults.h"
#include "oracle.h"
#include "wrong_rows.h"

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

std::vector<WrongInRow> wrongRowsOfRecord(const unsigned char* found, const unsigned char* expected,
                                          const IplImage* image) {
    const size_t step = size_t(image->widthStep);
    const size_t rowBytes = size_t(image->width) * size_t(image->nChannels);
    const unsigned char* before = reinterpret_cast<const unsigned char*>(image->imageData);
    std::vector<WrongInRow> rows;
    for (size_t row = 0; row < size_t(image->height); ++row) {
        rows.push_back(wrongInRow(found + row * step, expected + row * step, before + row * step,
                                  rowBytes, image->nChannels));
    }
    return rows;
}

static size_t firstWrongRow(const std::vector<WrongInRow>& rows) {
    size_t row = 0;
    while (row < rows.size() && rows[row].count == 0) {
        ++row;
    }
    return row;
}

// The bytes of a window at `place` of a picture of `image`'s shape, as runs.h hands it back:
// windowRows rows of windowColumns pixels, zeros past the picture's edges; `rowAt(i)` gives
// the pixel bytes of row i.
static Bytes windowBytes(WindowPlace place, const IplImage* image,
                         const std::function<const unsigned char*(size_t)>& rowAt) {
    const size_t channels = size_t(image->nChannels);
    const size_t windowStep = size_t(windowColumns) * channels;
    const size_t shown = std::min(windowStep, size_t(image->width - place.left) * channels);
    Bytes window(size_t(windowRows) * windowStep, 0);
    for (int r = 0; r < windowRows && place.top + r < image->height; ++r) {
        const unsigned char* row = rowAt(size_t(place.top + r));
        std::memcpy(&window[size_t(r) * windowStep], row + size_t(place.left) * channels, shown);
    }
    return window;
}

void cutOutOfRecord(const unsigned char* found, const unsigned char* expected,
                    const IplImage* image, const std::vector<WrongInRow>& rows, WindowPlace& place,
                    Bytes& window, Bytes& right, Bytes& before) {
    const size_t first = firstWrongRow(rows), step = size_t(image->widthStep);
    place = first < rows.size() ? windowAround(int(first), rows[first].first / image->nChannels,
                                               image->width, image->height)
                                : WindowPlace{0, 0};
    const auto rowOf = [&](const unsigned char* record) {
        return [record, step](size_t row) { return record + row * step; };
    };
    window = windowBytes(place, image, rowOf(found));
    right = windowBytes(place, image, rowOf(expected));
    before =
        windowBytes(place, image, rowOf(reinterpret_cast<const unsigned char*>(image->imageData)));
}

// The cut-out of `rowsShown` rows at `place`, to be drawn.
static void setCutOut(PictureJudged& judged, const std::string& label, const IplImage* image,
                      WindowPlace place, int rowsShown, const Bytes& window, const Bytes& expected,
                      const Bytes& before) {
    const int columns = std::min(windowColumns, image->width - place.left);
    const int rows = std::min(rowsShown, image->height - place.top);
    judged.cutOut = true;
    judged.around =
        WrongPicture{label,
                     {columns, rows, image->nChannels, windowColumns * image->nChannels},
                     {},
                     {},
                     window,
                     expected,
                     {},
                     place.top,
                     place.left,
                     image->width,
                     image->height,
                     before};
}

void addFaultCutOut(PictureJudged& judged, const std::string& label, const IplImage* image,
                    const std::vector<long>& wroteOutside, const std::string& fault,
                    const std::function<const unsigned char*(size_t)>& rowAt,
                    const std::function<const unsigned char*(size_t)>& rightAt,
                    const std::function<const unsigned char*(size_t)>& beforeAt) {
    const int H = image->height, W = image->width;
    const std::vector<std::pair<int, int>> cells = cellsWritten(wroteOutside, image);
    // Past the last row or before the first, a row fewer of the picture, for the row beyond.
    int rowsShown = windowRows;
    WindowPlace place{0, 0};
    if (!cells.empty()) {
        const auto [row, column] = cells.front();
        rowsShown = row >= 0 && row < H ? windowRows : windowRows - 1;
        place = windowAround(std::clamp(row, 0, H - 1), std::clamp(column, 0, W - 1), W, H);
        place.top = row >= H ? std::max(0, H - rowsShown) : row < 0 ? 0 : place.top;
        // Past the end of a row, the picture's last columns up to the cell written.
        place.left = column >= W ? std::clamp(column - (windowColumns - 1), 0, W - 1) : place.left;
    }
    setCutOut(judged, label, image, place, rowsShown, windowBytes(place, image, rowAt),
              windowBytes(place, image, rightAt), windowBytes(place, image, beforeAt));
    WrongPicture& around = judged.around;
    for (const auto& [row, column] : cells) {
        // Those near the cell first written, which the drawing's columns are chosen around: a
        // row loop's writes past the last row may span the whole row.
        if (std::abs(column - cells.front().second) <= 2 * windowColumns) {
            around.written.emplace_back(row - place.top, column - place.left);
        }
    }
    around.fault = fault;
}

void addWhereWrong(PictureJudged& judged, const std::string& label, const IplImage* image,
                   const std::vector<WrongInRow>& rows, WindowPlace place, const Bytes& window,
                   const Bytes& expected, const Bytes& before) {
    const std::string words = wrongRowsWords(rows, image->width, image->nChannels);
    if (words.empty()) {
        return; // its pixels are right: what is wrong lies outside them
    }
    judged.hint += std::string(judged.hint.empty() ? "" : "; ") + "on " + label + ", " + words;
    setCutOut(judged, label, image, place, windowRows, window, expected, before);
}

// Whether a row's WrongInRow can be what it says: its first and last byte in the row, in its
// channels, no more wrong than lie between them; none at all for a right row.
static bool soundRow(const WrongInRow& row, bool wrong, size_t rowBytes, int channels) {
    if (!wrong) {
        return row == WrongInRow{-1, -1, 0, 0, 0, 0, 0, 0} && row.unused == 0;
    }
    const unsigned all = (1u << channels) - 1;
    return row.first >= 0 && row.first <= row.last && size_t(row.last) < rowBytes &&
           row.count >= 1 && row.count <= row.last - row.first + 1 && row.stayed >= 0 &&
           row.stayed <= row.count && row.channels != 0 && (row.channels & ~all) == 0 &&
           ((row.channels >> (row.first % channels)) & 1u) != 0 &&
           ((row.channels >> (row.last % channels)) & 1u) != 0 && row.oneValue <= 1 &&
           (row.count > 1 || (row.first == row.last && row.oneValue == 1)) && row.unused == 0;
}

bool wrongRowsFit(const std::vector<WrongInRow>& rows, const std::vector<uint64_t>& found,
                  const std::vector<uint64_t>& right, int32_t rowSent,
                  const unsigned char* rowFound, WindowPlace place, const unsigned char* window,
                  const IplImage* image, const std::function<Bytes(size_t)>& rightRow,
                  const std::function<Bytes(size_t)>& rowBefore) {
    const int channels = image->nChannels;
    const size_t rowBytes = size_t(image->width) * size_t(channels);
    if (rows.size() != found.size() || right.size() != found.size()) {
        return false;
    }
    size_t first = rows.size();
    for (size_t row = 0; row < rows.size(); ++row) {
        const bool wrong = found[row] != right[row];
        if (!soundRow(rows[row], wrong, rowBytes, channels)) {
            return false;
        }
        first = wrong ? std::min(first, row) : first;
    }
    if (first == rows.size()) {
        return true; // every row right: nothing to locate
    }
    // The first wrong row is handed back whole, and its hash is handed back too.
    if (rowSent != int32_t(first) || rowHash(rowFound, rowBytes) != found[first] ||
        !(wrongInRow(rowFound, rightRow(first).data(), rowBefore(first).data(), rowBytes,
                     channels) == rows[first])) {
        return false;
    }
    const WindowPlace expectedPlace =
        windowAround(int(first), rows[first].first / channels, image->width, image->height);
    if (place.top != expectedPlace.top || place.left != expectedPlace.left) {
        return false;
    }
    const size_t windowStep = size_t(windowColumns) * size_t(channels);
    const size_t shown = std::min(windowStep, size_t(image->width - place.left) * size_t(channels));
    for (int r = 0; r < windowRows && place.top + r < image->height; ++r) {
        const size_t row = size_t(place.top + r);
        const WrongInRow& told = rows[row];
        const Bytes rightBytes = rightRow(row);
        for (size_t b = 0; b < shown; ++b) {
            const size_t at = size_t(place.left) * size_t(channels) + b;
            const unsigned char byte = window[size_t(r) * windowStep + b];
            const bool wrong = byte != rightBytes[at];
            const bool mayBeWrong = told.count > 0 && long(at) >= told.first &&
                                    long(at) <= told.last &&
                                    ((told.channels >> (at % size_t(channels))) & 1u) != 0;
            const bool mustBeWrong =
                told.count > 0 && (long(at) == told.first || long(at) == told.last);
            if ((row == first && byte != rowFound[at]) || (wrong && !mayBeWrong) ||
                (!wrong && mustBeWrong)) {
                return false;
            }
        }
    }
    return true;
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

// The pixel bytes of row `row` of the photo as they were before any call.
static Bytes photoRowBefore(size_t row) {
    const RequestHeader header = headerOf(photoRequest());
    Bytes before(size_t(header.width) * 3);
    photoBytes(header, size_t(photoGuardBytes) + row * size_t(header.widthStep), before.size(),
               before.data());
    return before;
}

// The photo's rows as `made` makes them, a row at a time, held in `held` while windowBytes()
// copies from it.
static std::function<const unsigned char*(size_t)> madeRows(Bytes& held, Bytes (*made)(size_t)) {
    return [&held, made](size_t row) {
        held = made(row);
        return static_cast<const unsigned char*>(held.data());
    };
}

// Where the photo's wrong bytes lie, from what its run handed back beside the hashes, where
// that fits them (wrongRowsFit()): in words, and the cut-out around the first. Where it does not
// fit, no word is said of it, and only the first wrong row, whose hash is handed back too, is
// drawn, where it hashes as it should.
static void locatePhoto(PictureJudged& judged, const IplImage* image,
                        const std::vector<WrongInRow>& wrongRows,
                        const std::vector<uint64_t>& onceHashes, size_t wrongRow, int32_t rowSent,
                        const unsigned char* rowFound, WindowPlace place,
                        const unsigned char* window) {
    const size_t rowBytes = size_t(image->width) * 3, windowStep = size_t(windowColumns) * 3;
    const std::string label = photoLabel();
    Bytes held;
    if (wrongRowsFit(wrongRows, onceHashes, photo().expectedHashes, rowSent, rowFound, place,
                     window, image, expectedPhotoRow, photoRowBefore)) {
        addWhereWrong(judged, label, image, wrongRows, place,
                      Bytes(window, window + size_t(windowRows) * windowStep),
                      windowBytes(place, image, madeRows(held, expectedPhotoRow)),
                      windowBytes(place, image, madeRows(held, photoRowBefore)));
        return;
    }
    if (rowSent != int32_t(wrongRow) || rowHash(rowFound, rowBytes) != onceHashes[wrongRow]) {
        return;
    }
    const Bytes right = expectedPhotoRow(wrongRow), before = photoRowBefore(wrongRow);
    const WrongInRow first = wrongInRow(rowFound, right.data(), before.data(), rowBytes, 3);
    WindowPlace one = windowAround(int(wrongRow), first.first / 3, image->width, image->height);
    one.top = int32_t(wrongRow);
    const auto only = [&](const Bytes& row) {
        return windowBytes(one, image, [&row](size_t) { return row.data(); });
    };
    setCutOut(judged, label, image, one, 1,
              windowBytes(one, image, [rowFound](size_t) { return rowFound; }), only(right),
              only(before));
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
    at += sizeof rowSent + rowBytes;
    std::vector<WrongInRow> wrongRows(rows);
    std::memcpy(wrongRows.data(), at, rows * sizeof(WrongInRow));
    at += rows * sizeof(WrongInRow);
    WindowPlace place;
    std::memcpy(&place, at, sizeof place);
    const unsigned char* window = at + sizeof place;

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
        if (wrongRow < rows) {
            locatePhoto(judged, &image, wrongRows, onceHashes, wrongRow, rowSent, rowFound, place,
                        window);
        } else if (!line.empty()) {
            // Every row hashes as the right one's: the rows drawn are made here.
            Bytes held;
            addFaultCutOut(judged, label, &image, once.wroteOutside, line,
                           madeRows(held, expectedPhotoRow), madeRows(held, expectedPhotoRow),
                           madeRows(held, photoRowBefore));
        }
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
