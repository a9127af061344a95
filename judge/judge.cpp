#include "judge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core/core_c.h>

#include "bytemap.h"
#include "diagnosis.h"
#include "drawing.h"
#include "faults.h"
#include "mistakes.h"
#include "oracle.h"
#include "pictures.h"
#include "platform.h"

static Bytes bytesOf(const IplImage* image) {
    return Bytes(image->imageData, image->imageData + image->imageSize);
}

// Whether mistake `mistake` gives exactly the sources the student's conversion gave on every
// pixel byte of the picture.
static bool madeBy(int mistake, const Picture& picture, const Bytes* converted) {
    IplImage* image = makeRecord(picture.width, picture.height, picture.channels);
    const Shape shape{image->width, image->height, image->nChannels, image->widthStep};
    Bytes made[3];
    for (Probe probe : {lowByte, highByte, checkByte}) {
        IplImage* probed = probeRecord(picture, probe);
        made[probe] = madeByMistake(mistake, shape, bytesOf(probed));
        cvReleaseImage(&probed);
    }
    const std::vector<long> theirs =
        sourcesOf(made[lowByte], made[highByte], made[checkByte], image->imageSize);
    bool same = true;
    for (int probe : {lowProbe, highProbe, checkProbe}) {
        same &= converted[probe].size() == theirs.size();
    }
    const std::vector<long> sources = same ? sourcesAfter(converted, image) : theirs;
    for (size_t b = 0; b < theirs.size() && same; ++b) {
        same = !placeOf(long(b), image).pixel || theirs[b] == sources[b];
    }
    cvReleaseImage(&image);
    return same;
}

// What became of the fill bytes at the ends of the rows.
enum class Fill { left, moved, written };

static Fill fillAfter(const Bytes& found, const Bytes& loaded, const std::vector<long>& sources,
                      const IplImage* image) {
    bool left = true, moved = true;
    for (size_t b = 0; b < found.size(); ++b) {
        const Place here = placeOf(long(b), image);
        if (here.pixel) {
            continue;
        }
        const long mirrored =
            long(image->height - 1 - here.row) * image->widthStep + long(b) % image->widthStep;
        left &= found[b] == loaded[b] && sources[b] == long(b);
        moved &= found[b] == loaded[size_t(mirrored)] && sources[b] == mirrored;
    }
    return left ? Fill::left : moved ? Fill::moved : Fill::written;
}

// The first pixel byte at which `found` differs from the right result, in value or in where it
// came from; the length of `found` when there is none.
static size_t firstWrongByte(const Bytes& found, const Bytes& expected,
                             const std::vector<long>& sources, const std::vector<long>& shouldBe,
                             const IplImage* image) {
    for (size_t b = 0; b < found.size(); ++b) {
        if (placeOf(long(b), image).pixel &&
            (found[b] != expected[b] || sources[b] != shouldBe[b])) {
            return b;
        }
    }
    return found.size();
}

static bool samePixels(const Bytes& one, const Bytes& other, const IplImage* image) {
    for (size_t b = 0; b < one.size(); ++b) {
        if (placeOf(long(b), image).pixel && one[b] != other[b]) {
            return false;
        }
    }
    return true;
}

// One picture judged: its line, the hint under a wrong one, and what became of its fill bytes.
// Where the hint came from.
enum class HintFrom { none, model, bytes, general };

struct PictureJudged {
    bool right;
    std::string line, hint;
    Fill fill;
    HintFrom from;
    std::vector<Claim> claims; // the hint's
};

// The record of `image` after the right conversion; fill bytes stay.
static Bytes expectedOf(IplImage* image) {
    Bytes expected = bytesOf(image);
    const cv::Mat right = expectedConversion(pixelsOf(image));
    for (int row = 0; row < right.rows; ++row) {
        std::memcpy(&expected[size_t(row) * size_t(image->widthStep)], right.ptr(row),
                    right.cols * right.elemSize());
    }
    return expected;
}

// The smallest picture whose pixels came from the wrong places, or that wrote past its edges,
// as drawing.h shows it; false when there is none.
static bool smallestWrongPicture(const std::vector<std::vector<Converted>>& converted,
                                 WrongPicture& shown) {
    bool found = false;
    for (size_t at = 0; at < converted.size(); ++at) {
        const Picture& picture = pictures[at];
        const Converted* results = converted[at].data();
        bool whole = true;
        for (size_t asked = 0; asked < askedPerPicture; ++asked) {
            whole &= results[asked].present;
        }
        if (!whole ||
            (found && picture.width * picture.height >= shown.shape.width * shown.shape.height)) {
            continue;
        }
        IplImage* image = makeRecord(picture.width, picture.height, picture.channels);
        const std::vector<long> sources =
            sourcesOf(results[lowProbe].record, results[highProbe].record,
                      results[checkProbe].record, image->imageSize);
        const std::vector<long> right = rightSources(picture);
        bool wrong = false;
        for (size_t b = 0; b < sources.size(); ++b) {
            wrong |= placeOf(long(b), image).pixel && sources[b] != right[b];
        }
        std::vector<std::pair<int, int>> written;
        for (size_t asked = 0; asked < askedPerPicture && written.empty(); ++asked) {
            written = cellsWritten(results[asked].wroteOutside, image);
        }
        // On one row or one column a row loop's writes past the edge look like a column
        // loop's: such a picture is drawn for its writes only if no other is.
        const bool tellsWrites = picture.width > 1 && picture.height > 1;
        if (wrong || (!written.empty() && (tellsWrites || !found))) {
            shown = WrongPicture{picture.label,
                                 {image->width, image->height, image->nChannels, image->widthStep},
                                 sources,
                                 right,
                                 results[once].record,
                                 expectedOf(image),
                                 written};
            found = true;
        }
        cvReleaseImage(&image);
    }
    return found;
}

// The same picture converted in the other runs: after another picture, or first of all.
struct OtherCall {
    std::string after; // the label of the picture converted just before it; "" when first
    Bytes record;      // its record after one call; empty where that run did not reach it
};

// What else is known of a picture: where its results are missing, why (a line's end, such as
// "crashed: SIGSEGV"); and its other calls.
struct PictureCalls {
    std::string missing;
    std::vector<OtherCall> others;
};

static std::string whenConverted(const std::string& after) {
    return after.empty() ? "converted first, before any other picture" : "converted after " + after;
}

// Where the picture came out otherwise in another call than in order: the line and the hint.
// `inOrderAfter` is the picture converted before it in order.
static bool dependsOnCallsBefore(const Bytes& inOrder, const std::string& inOrderAfter,
                                 bool inOrderRight, const PictureCalls& calls,
                                 const Bytes& expected, const IplImage* image, std::string& line,
                                 std::string& hint) {
    // The call before any other tells most: it is looked at first.
    std::vector<const OtherCall*> others;
    for (const OtherCall& other : calls.others) {
        others.insert(other.after.empty() ? others.begin() : others.end(), &other);
    }
    for (const OtherCall* call : others) {
        const OtherCall& other = *call;
        if (other.record.empty() || samePixels(other.record, inOrder, image)) {
            continue;
        }
        const bool otherRight = samePixels(other.record, expected, image);
        const Bytes& wrong = inOrderRight ? other.record : inOrder;
        const std::string wrongWhen = whenConverted(inOrderRight ? other.after : inOrderAfter);
        const std::string otherWhen = whenConverted(inOrderRight ? inOrderAfter : other.after);
        size_t at = 0;
        while (at < wrong.size() &&
               (!placeOf(long(at), image).pixel || wrong[at] == expected[at])) {
            ++at;
        }
        line = "wrong when " + wrongWhen;
        if (at < wrong.size()) {
            line += ": wrong at " + describe(long(at), image) + ": expected " +
                    std::to_string(expected[at]) + "; found " + std::to_string(wrong[at]);
        }
        hint = "the result depends on the pictures converted before: " + otherWhen +
               ", it comes out " + (inOrderRight || otherRight ? "right" : "otherwise") + "; " +
               wrongWhen +
               ", wrong; something is kept from one call to the next (a static "
               "variable, a buffer or a copy made once): make everything the conversion needs "
               "anew in every call";
        return true;
    }
    return false;
}

// `knownHint` is the hint of the modelled mistake that gave every picture's bytes, or nullptr;
// `diagnosed` what the map of the sources says of a mistake that no model matches, or "";
// `number` the picture's among the checked ones; `calls` what else is known of it; `after` the
// picture converted before it in order.
static PictureJudged judgePicture(const Picture& picture, int number, const Converted* results,
                                  const char* knownHint, const Diagnosed& diagnosed,
                                  const PictureCalls& calls, const std::string& after) {
    IplImage* image = makeRecord(picture.width, picture.height, picture.channels);
    const Bytes loaded = bytesOf(image);
    const Bytes expected = expectedOf(image);

    PictureJudged judged{false, std::string(picture.label) + ": ", "", Fill::left, HintFrom::none,
                         {}};
    std::string faultLine, faultHint;
    if (faultOf(results, askedPerPicture, image, faultLine, faultHint)) {
        // A modelled mistake that gives these bytes explains the writes outside as well.
        bool headerChanged = false;
        for (int asked = 0; asked < askedPerPicture; ++asked) {
            headerChanged |= results[asked].present && results[asked].report.headerField != 0;
        }
        const bool modelled =
            knownHint != nullptr && !headerChanged && results[once].report.fault == HeapFault::none;
        judged.line += "wrong: " + faultLine;
        judged.hint = modelled ? knownHint : faultHint;
        judged.from = modelled ? HintFrom::model : HintFrom::none;
        cvReleaseImage(&image);
        return judged;
    }
    bool wholeResults = true;
    Bytes converted[askedPerPicture];
    for (int asked = 0; asked < askedPerPicture; ++asked) {
        wholeResults &= results[asked].present;
        converted[asked] = results[asked].record;
    }
    if (!wholeResults) {
        judged.line += !calls.missing.empty()
                           ? calls.missing
                           : "wrong: the conversion gave back a picture of another size";
        cvReleaseImage(&image);
        return judged;
    }
    const Bytes& found = converted[once];
    const std::vector<long> sources = sourcesAfter(converted, image);
    const std::vector<long> shouldBe = rightSources(picture);
    const bool ownInverse = samePixels(converted[twice], loaded, image);
    const size_t wrong = firstWrongByte(found, expected, sources, shouldBe, image);
    judged.right = wrong == found.size() && ownInverse;
    judged.fill = fillAfter(found, loaded, sources, image);
    std::string acrossLine, acrossHint;
    if (dependsOnCallsBefore(found, after, samePixels(found, expected, image), calls, expected,
                             image, acrossLine, acrossHint)) {
        judged.right = false;
        judged.line += acrossLine;
        judged.hint = acrossHint;
    } else if (judged.right) {
        judged.line += "ok";
    } else if (wrong == found.size() || samePixels(found, expected, image)) {
        // Every byte of the first call came out right, so where the probes, converted in later
        // calls, say otherwise, those calls did something else.
        judged.line += ownInverse ? "wrong: the same picture with other bytes, converted in a "
                                    "later call, comes out otherwise"
                                  : "wrong: converting twice does not give back the picture";
        judged.hint =
            ownInverse
                ? "the result depends on the pictures converted before: the first call on this "
                  "picture is right, and later calls on pictures of its size move their bytes "
                  "otherwise; something is kept from one call to the next (a static variable, a "
                  "flag, a copy made once): make everything the conversion needs anew in every "
                  "call"
                : "converting twice does not give back the picture: one call is right, and a "
                  "second call on the same picture does not undo it; something is kept from "
                  "the first call (a static variable, a flag, a copy made once): make "
                  "everything the conversion needs anew in every call";
    } else {
        judged.line += "wrong at " + describe(long(wrong), image) + ": expected " +
                       std::to_string(expected[wrong]) + ", from " +
                       describe(shouldBe[wrong], image) + "; found " +
                       std::to_string(found[wrong]) + ", from " + describe(sources[wrong], image);
    }
    if (!judged.hint.empty()) {
        judged.from = HintFrom::bytes; // what the calls in other orders showed
    } else if (!judged.right && knownHint != nullptr) {
        judged.hint = knownHint;
        judged.from = HintFrom::model;
    } else if (!judged.right) {
        const SourceMap map{number,
                            {image->width, image->height, image->nChannels, image->widthStep},
                            sources,
                            shouldBe};
        const Diagnosed said =
            !diagnosed.hint.empty() ? diagnosed : hintsFor(map, image, ownInverse);
        judged.hint = said.hint;
        judged.claims = said.claims;
        judged.from = !diagnosed.hint.empty() ? HintFrom::bytes : HintFrom::general;
    }
    cvReleaseImage(&image);
    return judged;
}

static std::string fillNote(Fill fill) {
    const char* const why = "; no pixel lives there and glDrawPixels skips them";
    switch (fill) {
    case Fill::moved:
        return std::string("the fill bytes at the ends of the rows moved with them") + why;
    case Fill::written:
        return std::string("the fill bytes at the ends of the rows were written") + why;
    default:
        return "";
    }
}

// The hint of the first modelled mistake that gives exactly the student's bytes on every
// picture, or nullptr. `converted` holds each picture's five results.
static const char* knownMistakeHint(const std::vector<std::vector<Converted>>& converted) {
    for (int mistake = 0; mistake < knownMistakes(); ++mistake) {
        bool all = true;
        for (size_t at = 0; at < converted.size() && all; ++at) {
            Bytes records[askedPerPicture];
            for (size_t asked = 0; asked < askedPerPicture; ++asked) {
                records[asked] = converted[at][asked].record;
            }
            all = madeBy(mistake, pictures[at], records);
        }
        if (all) {
            return hintOfMistake(mistake);
        }
    }
    return nullptr;
}

// The kind of mistake a hint names: its words up to the first reason or detail.
static std::string kindOfHint(const std::string& hint) {
    size_t end = hint.size();
    for (const char* stop : {": ", "; ", " (", ", and every other"}) {
        end = std::min(end, hint.find(stop));
    }
    return hint.empty() ? "wrong" : hint.substr(0, end);
}

// The diagnosis of every picture whose results are all there (diagnosis.h).
static std::vector<Diagnosed>
diagnosedHintsOf(const std::vector<std::vector<Converted>>& converted) {
    std::vector<SourceMap> maps;
    std::vector<size_t> mapped;
    for (size_t at = 0; at < converted.size(); ++at) {
        const Converted* results = converted[at].data();
        bool whole = true;
        for (size_t asked = 0; asked < askedPerPicture; ++asked) {
            whole &= results[asked].present;
        }
        if (!whole) {
            continue;
        }
        const Picture& picture = pictures[at];
        IplImage* image = makeRecord(picture.width, picture.height, picture.channels);
        maps.push_back(SourceMap{int(at),
                                 {image->width, image->height, image->nChannels, image->widthStep},
                                 sourcesOf(results[lowProbe].record, results[highProbe].record,
                                           results[checkProbe].record, image->imageSize),
                                 rightSources(picture)});
        mapped.push_back(at);
        cvReleaseImage(&image);
    }
    const std::vector<Diagnosed> hints = diagnosedHints(maps);
    std::vector<Diagnosed> all(converted.size());
    for (size_t at = 0; at < mapped.size(); ++at) {
        all[mapped[at]] = hints[at];
    }
    return all;
}

// A picture judged by its bytes alone, against `expected`: what it wrote outside, its header,
// and the first pixel byte that is wrong.
static PictureJudged judgedByBytes(const std::string& label, const Converted& converted,
                                   const unsigned char* found, const unsigned char* expected,
                                   const IplImage* image) {
    PictureJudged judged{false, label + ": ", "", Fill::left, HintFrom::none, {}};
    std::string line, hint;
    if (faultOf(&converted, 1, image, line, hint)) {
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

// For a large picture that came out wrong where every small one is right: says so.
static void addLargeOnly(PictureJudged& judged, const IplImage* image) {
    judged.hint += std::string(judged.hint.empty() ? "" : "; ") +
                   "the fault shows only on pictures this large (rows of " +
                   std::to_string(image->width * image->nChannels) + " bytes, " +
                   bytesPlural(image->imageSize) +
                   " in all): every small picture is right; look for an offset or a size held in "
                   "a type too small for it, or an array of a fixed size";
}

// A record's shape alone, for telling its bytes' places.
static IplImage shapeOf(const Request& request) {
    IplImage image;
    cvInitImageHeader(&image, cvSize(request.width, request.height), IPL_DEPTH_8U,
                      request.channels);
    return image;
}

// What is known of the demo card and the photo beyond the pictures in order.
struct LargeResults {
    std::string cardMissing, photoMissing;
    const unsigned char* photo; // the photo's result (runs.h), where there is one
    size_t photoSize;
    double rightSeconds;
};

static Judgement judgeInOrder(const std::vector<Bytes>& results,
                              const std::vector<PictureCalls>& calls, const LargeResults& large);

Judgement judgeConversion(const std::vector<Bytes>& results) {
    return judgeInOrder(results, std::vector<PictureCalls>(size_t(smallPictures())),
                        LargeResults{"", "", nullptr, 0, 0});
}

// What is known of the photo before any call, made once: its guard bytes and the hashes of
// its rows, and of the right result's rows.
struct Photo {
    Bytes guardsBefore, guardsAfter;
    std::vector<uint64_t> startHashes, expectedHashes;
};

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

static std::string secondsText(double seconds) {
    char text[32];
    if (seconds < 1) {
        std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
    } else {
        std::snprintf(text, sizeof text, "%.3g s", seconds);
    }
    return text;
}

// The photo judged: its bytes after one call, the second call, and its time. `tooSlow` is set
// to the reason where it took too long.
static PictureJudged judgePhoto(const LargeResults& large, bool smallRight, std::string& tooSlow) {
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
    if (faultOf(&once, 1, &image, line, hint) || faultOf(&twice, 1, &image, line, hint)) {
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
        addLargeOnly(judged, &image);
    }
    const double bound = std::max(tooSlowSeconds, tooSlowTimes * large.rightSeconds);
    if (judged.right && seconds > bound) {
        tooSlow = "converting the photo " + std::to_string(photoWidth) + " x " +
                  std::to_string(photoHeight) + " took " + secondsText(seconds) + ", " +
                  std::to_string(int(seconds / std::max(large.rightSeconds, 1e-6))) +
                  " times the " + secondsText(large.rightSeconds) +
                  " of the right conversion in the same place";
    }
    return judged;
}

static Judgement judgeInOrder(const std::vector<Bytes>& results,
                              const std::vector<PictureCalls>& calls, const LargeResults& large) {
    Judgement judgement{0, 0, "", "", "", "", cv::Mat(), {}, {}, 0, 0, 0, {}};
    const std::vector<Request>& requests = checkRequests();
    std::vector<std::vector<Converted>> converted;
    for (size_t picture = 0; picture < size_t(smallPictures()); ++picture) {
        converted.emplace_back();
        for (size_t asked = 0; asked < askedPerPicture; ++asked) {
            const size_t at = picture * askedPerPicture + asked;
            converted.back().push_back(
                takenApart(at < results.size() ? results[at] : Bytes(), requests[at]));
        }
    }
    const char* knownHint = knownMistakeHint(converted);
    const std::vector<Diagnosed> diagnosed = diagnosedHintsOf(converted);
    Fill fill = Fill::left;
    std::string firstWrong;
    const auto count = [&](const std::string& label, const PictureJudged& judged) {
        judgement.picturesRight += judged.right;
        judgement.lines.push_back({label, judged.line, judged.hint, judged.right});
        ++judgement.pictures;
        judgement.text += judged.line + "\n";
        if (!judged.hint.empty()) {
            judgement.text += "    hint: " + judged.hint + "\n";
            judgement.claims.insert(judgement.claims.end(), judged.claims.begin(),
                                    judged.claims.end());
            judgement.modelHints += judged.from == HintFrom::model;
            judgement.byteHints += judged.from == HintFrom::bytes;
            judgement.generalHints += judged.from == HintFrom::general;
        }
        if (!judged.right && firstWrong.empty()) {
            firstWrong = judged.line + (judged.hint.empty() ? "" : "; hint: " + judged.hint);
            judgement.kind = kindOfHint(judged.hint);
        }
        fill = std::max(fill, judged.fill);
    };
    for (int number = 0; number < smallPictures(); ++number) {
        count(pictures[number].label,
              judgePicture(pictures[number], number, converted[size_t(number)].data(), knownHint,
                           diagnosed[size_t(number)], calls[size_t(number)],
                           number == 0 ? "" : pictures[number - 1].label));
    }
    const bool smallRight = judgement.picturesRight == smallPictures();
    const size_t card = cardRequestIndex();
    IplImage* cardImage = cardRecord();
    const Converted cardConverted =
        takenApart(card < results.size() ? results[card] : Bytes(), requests[card]);
    const Bytes cardExpected = expectedOf(cardImage);
    PictureJudged cardJudged =
        cardConverted.present
            ? judgedByBytes(labelOfRequest(int(card)), cardConverted, cardConverted.record.data(),
                            cardExpected.data(), cardImage)
            : PictureJudged{false,
                            labelOfRequest(int(card)) + ": " + large.cardMissing,
                            "",
                            Fill::left,
                            HintFrom::none,
                            {}};
    if (cardConverted.present && !cardJudged.right && smallRight) {
        addLargeOnly(cardJudged, cardImage);
    }
    count(labelOfRequest(int(card)), cardJudged);
    cvReleaseImage(&cardImage);
    std::string tooSlow;
    const bool photoAsked = large.photo != nullptr || !large.photoMissing.empty();
    if (photoAsked) {
        count(photoLabel(), judgePhoto(large, smallRight && cardJudged.right, tooSlow));
    }
    WrongPicture wrongPicture;
    if (!firstWrong.empty() && smallestWrongPicture(converted, wrongPicture)) {
        judgement.text += tableOfWrongPicture(wrongPicture);
        judgement.drawing = drawnWrongPicture(wrongPicture);
        judgement.drawingTable = pictureTableOf(wrongPicture);
    }
    if (!firstWrong.empty()) {
        judgement.verdict = "wrong";
        judgement.reason = firstWrong;
        return judgement;
    }
    if (!tooSlow.empty()) {
        judgement.verdict = "too slow";
        judgement.reason = tooSlow;
        return judgement;
    }
    judgement.verdict = "ok";
    judgement.reason = "all pictures right";
    if (fill != Fill::left) {
        judgement.text += "note: " + fillNote(fill) + "\n";
        judgement.reason += "; note: " + fillNote(fill);
    }
    return judgement;
}

static std::string lastLines(const std::string& text, size_t lines, size_t characters);

// Whether a conversion's last words say that it ran out of memory.
static bool saysOutOfMemory(const std::string& errors) {
    for (const char* words :
         {"std::bad_alloc", "Out of memory!", "out of memory", "Cannot allocate memory"}) {
        if (errors.find(words) != std::string::npos) {
            return true;
        }
    }
    return false;
}

namespace {
// A run that ended before its last picture: how, on which request, and what it said last.
struct Crash {
    std::string how;
    int32_t number;
    std::string errors;
    bool timedOut;
};
} // namespace

static std::string howItEnded(const RunDone& run, const Request& dyingOn) {
    if (run.timedOut && dyingOn.kind == photoPicture) {
        return "took longer than " + secondsText(photoRunSeconds) +
               ", where the right conversion takes " + secondsText(run.rightSeconds) + " here,";
    }
    if (run.timedOut) {
        return "took longer than " + secondsText(runSecondsEach);
    }
    return run.signal != 0 ? signalName(run.signal) : "exit status " + std::to_string(run.status);
}

// Whether a run that stopped short stopped at a fault of memory it reported (and so ended
// itself), rather than crashing.
static bool stoppedAtReportedFault(const RunDone& run, const std::vector<Request>& requests) {
    if (run.timedOut || run.signal != 0 || run.status != 0 || run.complete == 0) {
        return false;
    }
    const Request& last = requests[size_t(run.asked[size_t(run.complete) - 1])];
    if (last.kind == photoPicture) {
        return true;
    }
    HeapReport report;
    std::memcpy(&report, run.results.data() + run.results.size() - sizeof report, sizeof report);
    return report.fault != HeapFault::none;
}

// What the pictures that a conversion crashed on have in common, said as the hints say it, or
// else their names: "crashes on pictures of one row".
static std::string crashedOn(const std::vector<bool>& crashed, const std::string& verb) {
    const std::vector<Request>& requests = checkRequests();
    struct Trait {
        const char* words;
        bool (*has)(const Request&);
    };
    static const Trait traits[] = {
        {"every picture", [](const Request&) { return true; }},
        {"pictures of one row", [](const Request& r) { return r.height == 1; }},
        {"pictures of one column", [](const Request& r) { return r.width == 1; }},
        {"pictures of one channel", [](const Request& r) { return r.channels == 1; }},
        {"pictures of four channels", [](const Request& r) { return r.channels == 4; }},
        {"pictures of even height", [](const Request& r) { return r.height % 2 == 0; }},
        {"pictures of odd height", [](const Request& r) { return r.height % 2 == 1; }},
        {"pictures whose rows are padded",
         [](const Request& r) { return r.widthStep != r.width * r.channels; }},
        {"pictures as large as a photo", [](const Request& r) { return r.kind == photoPicture; }},
    };
    std::vector<const Request*> ofPicture(crashed.size());
    for (const Request& request : requests) {
        ofPicture[size_t(pictureOfRequest(request))] = &request;
    }
    for (const Trait& trait : traits) {
        bool fits = true, any = false;
        for (size_t picture = 0; picture < crashed.size(); ++picture) {
            fits &= trait.has(*ofPicture[picture]) == crashed[picture];
            any |= crashed[picture];
        }
        if (fits && any) {
            return verb + " " + trait.words;
        }
    }
    std::string named;
    for (size_t picture = 0; picture < crashed.size(); ++picture) {
        if (crashed[picture]) {
            named += (named.empty() ? "" : "; ") + labelOfPicture(int(picture));
        }
    }
    return verb + " " + named;
}

Judgement judgeRuns(const std::vector<RunDone>& runs) {
    const std::vector<Request>& requests = checkRequests();
    std::vector<Bytes> inOrder(requests.size());
    std::vector<PictureCalls> calls(static_cast<size_t>(smallPictures()));
    const std::string outOfTime = "not converted: the runs ran out of time";
    LargeResults large{outOfTime, outOfTime, nullptr, 0, 0};
    std::vector<Crash> crashes;
    std::vector<bool> crashedPicture(size_t(checkedPictures()), false);
    bool firstRunsThere = false;
    std::string unreached = outOfTime;
    for (const RunDone& run : runs) {
        RunKind kind = run.kind;
        for (const RunDone* root = &run; root->kind == RunKind::resumed;) {
            if (root->resumes < 0 || size_t(root->resumes) >= runs.size() ||
                &runs[size_t(root->resumes)] == root) {
                break;
            }
            root = &runs[size_t(root->resumes)];
            kind = root->kind;
        }
        firstRunsThere |= run.kind == RunKind::inOrder;
        size_t at = 0;
        int before = -1; // the picture converted before, in this process
        for (int32_t done = 0; done < run.complete; ++done) {
            const int32_t number = run.asked[size_t(done)];
            if (number < 0 || size_t(number) >= requests.size()) {
                break;
            }
            const Request& request = requests[size_t(number)];
            const size_t size = resultSize(request);
            if (at + size > run.results.size()) {
                break;
            }
            const unsigned char* start =
                reinterpret_cast<const unsigned char*>(run.results.data()) + at;
            at += size;
            const int picture = pictureOfRequest(request);
            if (request.kind == photoPicture) {
                large.photo = start;
                large.photoSize = size;
                large.rightSeconds = run.rightSeconds;
            } else if (kind == RunKind::inOrder) {
                inOrder[size_t(number)] = Bytes(start, start + size);
            } else if (request.kind == probedPicture && size_t(number) % askedPerPicture == once) {
                const Converted converted = takenApart(Bytes(start, start + size), request);
                calls[size_t(picture)].others.push_back(
                    OtherCall{before < 0 ? "" : labelOfPicture(before), converted.record});
            }
            before = picture;
        }
        if (kind == RunKind::inOrder && stoppedShort(run) &&
            stoppedAtReportedFault(run, requests)) {
            unreached = "not converted: the conversions stopped at the fault above";
        }
        if (stoppedShort(run) && !stoppedAtReportedFault(run, requests) &&
            size_t(run.complete) < run.asked.size() &&
            size_t(run.asked[size_t(run.complete)]) < requests.size()) {
            const int32_t number = run.asked[size_t(run.complete)];
            const int picture = pictureOfRequest(requests[size_t(number)]);
            const std::string how = howItEnded(run, requests[size_t(number)]);
            crashes.push_back(Crash{how, number, run.errors, run.timedOut});
            crashedPicture[size_t(picture)] = true;
            const std::string missing = (run.timedOut ? "too slow: " : "crashed: ") + how;
            if (picture < smallPictures()) {
                if (kind == RunKind::inOrder) {
                    calls[size_t(picture)].missing = missing;
                }
            } else if (picture == smallPictures()) {
                large.cardMissing = missing;
            } else {
                large.photoMissing = missing;
            }
        }
    }
    for (PictureCalls& picture : calls) {
        if (picture.missing.empty()) {
            picture.missing = unreached;
        }
    }
    if (large.cardMissing.rfind("not converted", 0) == 0) {
        large.cardMissing = unreached;
    }
    if (large.photo != nullptr) {
        large.photoMissing.clear();
    }
    Judgement judgement = judgeInOrder(inOrder, calls, large);
    // The pictures that no run reached before the runs' time was spent.
    int notTried = 0;
    for (size_t picture = 0; picture < calls.size(); ++picture) {
        notTried +=
            inOrder[picture * askedPerPicture].empty() && calls[picture].missing == outOfTime;
    }
    notTried += inOrder[cardRequestIndex()].empty() && large.cardMissing == outOfTime;
    notTried += large.photo == nullptr && large.photoMissing == outOfTime;
    if (!firstRunsThere) {
        judgement.verdict = "crashed";
        judgement.reason = "the conversions handed nothing back";
        return judgement;
    }
    if (crashes.empty()) {
        return judgement;
    }
    const Crash& first = crashes.front();
    bool allTimedOut = true, outOfMemory = false;
    for (const Crash& crash : crashes) {
        allTimedOut &= crash.timedOut;
        outOfMemory |= saysOutOfMemory(crash.errors);
    }
    const int crashedPictures = int(std::count(crashedPicture.begin(), crashedPicture.end(), true));
    const int others = judgement.pictures - crashedPictures - notTried;
    const std::string said = lastLines(first.errors, 3, 300);
    judgement.verdict = outOfMemory ? "too much memory" : allTimedOut ? "too slow" : "crashed";
    judgement.reason =
        first.how + " while converting the picture " + labelOfRequest(first.number) +
        (said.empty() ? "" : ": " + said) + "; " +
        crashedOn(crashedPicture, allTimedOut ? "takes too long on" : "crashes on") +
        (others == 0                                          ? ""
         : judgement.picturesRight == others && notTried == 0 ? "; the others are right"
         : judgement.picturesRight == others                  ? "; the others tried are right"
                                             : "; some of the others are wrong too") +
        (notTried == 0 ? ""
                       : "; " + std::to_string(notTried) +
                             (notTried == 1 ? " picture was" : " pictures were") +
                             " not reached in the time the check has");
    judgement.kind = judgement.verdict;
    return judgement;
}

// The last lines of `text` that hold something, joined with " / ": at most `lines` of them and
// `characters` in all, the end kept.
static std::string lastLines(const std::string& text, size_t lines, size_t characters) {
    std::vector<std::string> kept;
    size_t end = text.size();
    while (end > 0 && kept.size() < lines) {
        const size_t start = text.rfind('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = text.substr(from, end - from);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
            kept.insert(kept.begin(), line);
        }
        end = start == std::string::npos ? 0 : start;
    }
    std::string joined;
    for (const std::string& line : kept) {
        joined += (joined.empty() ? "" : " / ") + line;
    }
    return joined.size() > characters ? "..." + joined.substr(joined.size() - characters + 3)
                                      : joined;
}

std::string crashDetail(const std::string& how, const Request& dyingOn, const std::string& errors) {
    const std::string said = lastLines(errors, 3, 300);
    return how + " while converting the picture " + labelOf(dyingOn) +
           (said.empty() ? "" : ": " + said);
}
