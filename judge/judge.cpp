#include "judge.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core/core_c.h>

#include "diagnosis.h"
#include "drawing.h"
#include "mistakes.h"
#include "oracle.h"
#include "test_card.h"

namespace {
struct Picture {
    int width, height, channels;
    const char* label;
};
} // namespace

static const Picture pictures[] = {{4, 2, 3, "4 x 2, three channels"},
                                   {7, 1, 3, "7 x 1, one row"},
                                   {1, 6, 3, "1 x 6, one column"},
                                   {5, 3, 3, "5 x 3, rows padded to 16 bytes"},
                                   {75, 4, 3, "75 x 4, rows padded to 228 bytes"},
                                   {5, 3, 1, "5 x 3, one channel"},
                                   {5, 3, 4, "5 x 3, four channels"}};

static Bytes bytesOf(const IplImage* image) {
    return Bytes(image->imageData, image->imageData + image->imageSize);
}

size_t resultSize(const Request& request) {
    return request.bytes.size() + sizeof(HeapReport);
}

// Probes: every byte of a region holds the low byte of its own index in the region, the high
// byte, or a check byte made from it. A conversion that moves bytes about moves the indices with
// them, so the probes tell where each byte of the result came from, the guard bytes included;
// a byte from anywhere else (memory of the conversion's own) fails the check.
enum Probe { lowByte, highByte, checkByte };

static unsigned char probeByte(long index, Probe probe) {
    switch (probe) {
    case lowByte:
        return (unsigned char)(index & 0xFF);
    case highByte:
        return (unsigned char)((index >> 8) & 0xFF);
    default:
        return (unsigned char)((index * 7 + 3) & 0xFF);
    }
}

// Fills a record with probe bytes, as if it began `first` bytes into its region.
static void fillWith(IplImage* image, Probe probe, long first = 0) {
    for (int b = 0; b < image->imageSize; ++b) {
        image->imageData[b] = char(probeByte(first + b, probe));
    }
}

// Each picture asks for five conversions, in this order: the picture once and twice, and each
// of the three probes once.
enum Asked { once, twice, lowProbe, highProbe, checkProbe, askedPerPicture };

// The record of a probe, as it lies in its region.
static IplImage* probeRecord(const Picture& picture, Probe probe) {
    IplImage* image = makeRecord(picture.width, picture.height, picture.channels);
    fillWith(image, probe, guardBytes);
    return image;
}

// `image` between guard bytes of the probe `guards`.
static Request requestFor(const IplImage* image, int times, Probe guards) {
    Request request{
        image->width,     image->height, image->nChannels,
        image->widthStep, times,         Bytes(size_t(image->imageSize) + 2 * guardBytes)};
    for (size_t at = 0; at < request.bytes.size(); ++at) {
        request.bytes[at] = probeByte(long(at), guards);
    }
    std::memcpy(&request.bytes[guardBytes], image->imageData, size_t(image->imageSize));
    return request;
}

// Where each byte of a result came from, as an index into the picture's bytes: negative, or
// past the picture's size, for its guard bytes; notFromThePicture for a byte from elsewhere.
// `low`, `high` and `check` are the records after the three probes.
static std::vector<long> sourcesOf(const Bytes& low, const Bytes& high, const Bytes& check,
                                   long pictureSize) {
    std::vector<long> sources(low.size());
    for (size_t b = 0; b < sources.size(); ++b) {
        const long index = long(low[b]) | long(high[b]) << 8;
        const bool fromRegion =
            index < pictureSize + 2 * guardBytes && check[b] == probeByte(index, checkByte);
        sources[b] = fromRegion ? index - guardBytes : notFromThePicture;
    }
    return sources;
}

// The same for the student's conversion: `converted` points at the picture's five results.
static std::vector<long> sourcesAfter(const Bytes* converted, const IplImage* image) {
    return sourcesOf(converted[lowProbe], converted[highProbe], converted[checkProbe],
                     image->imageSize);
}

// The same, for the right conversion: the oracle's result on the probes. Fill bytes stay.
static std::vector<long> rightSources(const Picture& picture) {
    IplImage* probe = makeRecord(picture.width, picture.height, picture.channels);
    std::vector<long> sources(size_t(probe->imageSize));
    for (size_t b = 0; b < sources.size(); ++b) {
        sources[b] = long(b);
    }
    for (Probe part : {lowByte, highByte}) {
        fillWith(probe, part);
        const cv::Mat moved = expectedConversion(pixelsOf(probe));
        for (int row = 0; row < moved.rows; ++row) {
            for (size_t i = 0; i < moved.cols * moved.elemSize(); ++i) {
                long& source = sources[size_t(row) * size_t(probe->widthStep) + i];
                source = (part == lowByte ? 0 : source) | long(moved.ptr(row)[i])
                                                              << (part == lowByte ? 0 : 8);
            }
        }
    }
    cvReleaseImage(&probe);
    return sources;
}

// A byte of the picture, told as a student would look for it.
struct Place {
    bool pixel, inside;
    int row, column, channel;
};

static Place placeOf(long index, const IplImage* image) {
    Place place{false, index >= 0 && index < image->imageSize, 0, 0, 0};
    if (!place.inside) {
        return place;
    }
    place.row = int(index / image->widthStep);
    const int inRow = int(index % image->widthStep);
    place.pixel = inRow < image->width * image->nChannels;
    place.column = inRow / image->nChannels;
    place.channel = inRow % image->nChannels;
    return place;
}

static std::string bytesPlural(long count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Where a byte outside the picture is: in the guard bytes, so many bytes past its end or before
// its start; or else in memory of the conversion's own.
static std::string outsidePlace(long index, const IplImage* image) {
    if (index == notFromThePicture) {
        return "outside the picture";
    }
    if (index >= image->imageSize) {
        const long past = index - image->imageSize;
        return past == 0 ? "just past the end of the picture"
                         : bytesPlural(past) + " past the end of the picture";
    }
    return bytesPlural(-index) + " before the start of the picture";
}

static std::string describe(long index, const IplImage* image) {
    const Place place = placeOf(index, image);
    const int channels = image->nChannels;
    if (!place.inside) {
        return outsidePlace(index, image);
    }
    if (!place.pixel) {
        return "the fill bytes at the end of row " + std::to_string(place.row);
    }
    static const char* const colours[] = {"blue", "green", "red"};
    std::string text = "row " + std::to_string(place.row) + ", column " +
                       std::to_string(place.column) + ", channel " + std::to_string(place.channel);
    if (channels == 3) {
        text += std::string(" (") + colours[place.channel] + ")";
    }
    return text;
}

// The kinds of mistake the sources of the pixel bytes show, in words, each with the claim it
// makes: for a mistake that no model matches and that the map says nothing more of. A kind is
// said only where its claim holds on the map.
static Diagnosed hintsFor(const SourceMap& map, const IplImage* image, bool ownInverse) {
    const int H = image->height, W = image->width, N = image->nChannels;
    const std::vector<long>& sources = map.found;
    std::set<int> rowOffsets;
    bool channelsReversed = true, someReversed = false, columnsMirrored = W > 1, columnsKept = true;
    bool readsOutside = false, anyFromPixel = false;
    std::vector<long> otherRow, otherChannel, outside, fromPixel, otherColumn;
    for (size_t b = 0; b < sources.size(); ++b) {
        const Place here = placeOf(long(b), image), from = placeOf(sources[b], image);
        if (!here.pixel) {
            continue;
        }
        readsOutside |= !from.inside;
        if (!from.inside) {
            outside.push_back(long(b));
        }
        if (!from.pixel) {
            continue;
        }
        anyFromPixel = true;
        fromPixel.push_back(long(b));
        const int rowOffset = from.row - (H - 1 - here.row);
        rowOffsets.insert(rowOffset);
        if (rowOffset != 0) {
            otherRow.push_back(long(b));
        }
        if (from.channel != N - 1 - here.channel) {
            otherChannel.push_back(long(b));
        }
        if (from.column != here.column) {
            otherColumn.push_back(long(b));
        }
        channelsReversed &= from.channel == N - 1 - here.channel;
        someReversed |= N > 1 && from.channel == N - 1 - here.channel;
        columnsMirrored &= from.column == W - 1 - here.column;
        columnsKept &= from.column == here.column;
    }
    rowOffsets.erase(0);
    const bool offByOne =
        rowOffsets.size() == 1 && (*rowOffsets.begin() == 1 || *rowOffsets.begin() == -1);

    Diagnosed said;
    const auto say = [&](const char* words, const std::vector<long>& bytes, Came came, long by) {
        const Claim claim{map.picture, map.shape, bytes, came, by, {}};
        if (claimHolds(claim, map)) {
            said.hint += (said.hint.empty() ? "" : ", ") + std::string(words);
            said.claims.push_back(claim);
        }
    };
    if (offByOne) {
        say("off by one row", otherRow, Came::fromRow, *rowOffsets.begin());
    } else if (!rowOffsets.empty()) {
        say("rows not mirrored", otherRow, Came::otherRow, 0);
    }
    if (!channelsReversed) {
        say(someReversed ? "channels not reversed in some pixels" : "channels not reversed",
            otherChannel, Came::otherChannel, 0);
    }
    if (readsOutside) {
        say("reads outside the picture (an index out of range)", outside, Came::outside, 0);
    }
    if (columnsMirrored && anyFromPixel) {
        say("columns mirrored as well", fromPixel, Came::mirroredColumn, 0);
    } else if (!columnsKept) {
        say("columns out of place", otherColumn, Came::otherColumn, 0);
    }
    if (!ownInverse) {
        said.hint += (said.hint.empty() ? "" : ", ") + std::string("not its own inverse");
    }
    return said;
}

int checkedPictures() {
    return int(sizeof pictures / sizeof pictures[0]);
}

std::string pictureLabel(int picture) {
    return pictures[picture].label;
}

// The demo card as a record: rows padded to a multiple of 4 bytes, as cvCreateImage lays them.
static IplImage* cardRecord() {
    const cv::Mat card = drawTestCard();
    IplImage* image = cvCreateImage(cvSize(card.cols, card.rows), IPL_DEPTH_8U, 3);
    std::memset(image->imageData, 0, size_t(image->imageSize));
    for (int row = 0; row < card.rows; ++row) {
        std::memcpy(image->imageData + row * image->widthStep, card.ptr(row), card.cols * 3u);
    }
    return image;
}

static std::vector<Request> madeRequests() {
    std::vector<Request> requests;
    for (const Picture& picture : pictures) {
        IplImage* image = makeRecord(picture.width, picture.height, picture.channels);
        requests.push_back(requestFor(image, 1, lowByte));
        requests.push_back(requestFor(image, 2, highByte));
        cvReleaseImage(&image);
        for (Probe probe : {lowByte, highByte, checkByte}) {
            IplImage* probed = probeRecord(picture, probe);
            requests.push_back(requestFor(probed, 1, probe));
            cvReleaseImage(&probed);
        }
    }
    IplImage* card = cardRecord();
    requests.push_back(requestFor(card, 1, checkByte));
    cvReleaseImage(&card);
    return requests;
}

// Made once: every judgement needs them again, and the demo card takes a while to draw.
const std::vector<Request>& checkRequests() {
    static const std::vector<Request> requests = madeRequests();
    return requests;
}

static size_t cardRequestIndex() {
    return size_t(checkedPictures()) * askedPerPicture;
}

Bytes cardAfter(const std::vector<Bytes>& results) {
    const size_t at = cardRequestIndex();
    if (at >= results.size() || results[at].size() < sizeof(HeapReport) + 2 * guardBytes) {
        return Bytes();
    }
    return Bytes(results[at].begin() + guardBytes,
                 results[at].end() - long(sizeof(HeapReport)) - guardBytes);
}

namespace {
// One result taken apart: the record after the conversion, the guard bytes it wrote (as
// indices into the picture, so negative or past its size), and what it did to memory of its
// own.
struct Converted {
    bool present;
    Bytes record;
    std::vector<long> wroteOutside;
    HeapReport report;
};
} // namespace

static Converted takenApart(const Bytes& result, const Request& request) {
    Converted converted{false, Bytes(), {}, HeapReport{HeapFault::none, 0, 0, 0}};
    if (result.size() != resultSize(request)) {
        return converted;
    }
    converted.present = true;
    const size_t recordSize = request.bytes.size() - 2 * guardBytes;
    converted.record.assign(result.begin() + guardBytes,
                            result.begin() + guardBytes + long(recordSize));
    for (size_t at = 0; at < request.bytes.size(); ++at) {
        const bool guard = at < size_t(guardBytes) || at >= guardBytes + recordSize;
        if (guard && result[at] != request.bytes[at]) {
            converted.wroteOutside.push_back(long(at) - guardBytes);
        }
    }
    std::memcpy(&converted.report, &result[request.bytes.size()], sizeof converted.report);
    return converted;
}

bool stoppedAtFault(const std::vector<Bytes>& results, const std::vector<Request>& requests) {
    if (results.empty() || results.size() > requests.size() ||
        results.back().size() != resultSize(requests[results.size() - 1])) {
        return false;
    }
    HeapReport report;
    std::memcpy(&report, results.back().data() + results.back().size() - sizeof report,
                sizeof report);
    return report.fault != HeapFault::none;
}

static std::string labelOfRequest(int number) {
    return size_t(number) >= cardRequestIndex()
               ? std::to_string(testCardWidth) + " x " + std::to_string(testCardHeight) +
                     ", the demo card"
               : pictures[number / askedPerPicture].label;
}

static std::string pixelsPast(long count, const char* word) {
    return count == 1 ? std::string("the pixel ") + word
                      : std::to_string(count) + " pixels " + word;
}

// The guard bytes a conversion wrote, taken as one side: those past the picture's end if there
// are any, else those before its start; and whether they are a row loop's, which goes a row too
// far, rather than a column loop's, a pixel or two. Writes that span half a row or more beyond
// the picture are a row's. `written` holds the indices, sorted; a byte written with the value it
// had is not among them, so the span counts, not the number.
struct WritesOutside {
    std::vector<long> before, after;
    bool rows;
};

static WritesOutside writesOutside(const std::vector<long>& written, const IplImage* image) {
    const long N = image->nChannels, rowBytes = long(image->width) * N;
    WritesOutside writes{{}, {}, false};
    for (long at : written) {
        (at < 0 ? writes.before : writes.after).push_back(at);
    }
    const std::vector<long>& side = writes.after.empty() ? writes.before : writes.after;
    const long span = side.empty() ? 0 : side.back() - side.front() + 1;
    writes.rows = span > 2 * N && 2 * span >= rowBytes;
    return writes;
}

// What a conversion wrote into the guard bytes, told from the row and pixel it would have been.
static void describeWritesOutside(const std::vector<long>& written, const IplImage* image,
                                  std::string& line, std::string& hint) {
    const int H = image->height, W = image->width, N = image->nChannels;
    const WritesOutside writes = writesOutside(written, image);
    const std::vector<long>&before = writes.before, &after = writes.after;
    const bool rows = writes.rows;
    if (!after.empty() && rows) {
        line = "writes past the last row (row " + std::to_string(H) + ")";
        hint = "the row loop goes one row too far; it must stop at i < H";
    } else if (!after.empty()) {
        const long inLastRow = after.front() - long(H - 1) * image->widthStep;
        const long beyond = inLastRow / N - W + 1;
        line = "writes past the end of the row (row " + std::to_string(H - 1) + ", " +
               pixelsPast(beyond, "after the last") + ")";
        hint = std::string("the column loop goes ") +
               (beyond == 1 ? "one pixel" : std::to_string(beyond) + " pixels") +
               " too far; it must stop at j < W";
    } else if (rows) {
        line = "writes before the first row (row -1)";
        hint = "a row index goes below 0: the rows are 0 to H - 1";
    } else {
        const long beyond = (-before.back() - 1) / N + 1;
        line = "writes before the start of the row (row 0, " +
               pixelsPast(beyond, "before the first") + ")";
        hint = "a column index goes below 0: the columns are 0 to W - 1";
    }
}

// Which of a picture's sizes, in the code's terms, `size` is; "" for none.
static std::string sizeName(long size, long W, long H, long N, long S) {
    const struct {
        long size;
        const char* name;
    } sizes[] = {{H * S, "H * widthStep"},
                 {H * W * N, "H * width * nChannels"},
                 {S, "widthStep"},
                 {W * N, "width * nChannels"},
                 {W, "width"},
                 {H * W, "H * width"}};
    for (const auto& one : sizes) {
        if (one.size == size) {
            return one.name;
        }
    }
    return "";
}

// The sizes of a damaged block against the sizes of the picture in the code's terms, so that the
// student can tell which of them the buffer was given: "the buffer holds 24 bytes (H * width *
// nChannels); here width * nChannels is 15, widthStep 16 and H * widthStep 48; the first byte
// written past it lies right after its end".
static std::string sizesWords(const HeapReport& report, const IplImage* image) {
    const long W = image->width, N = image->nChannels, S = image->widthStep, H = image->height;
    std::string words = "the buffer holds " + bytesPlural(report.blockSize);
    const std::string here = sizeName(report.blockSize, W, H, N, S);
    const std::vector<Request>& requests = checkRequests();
    if (!here.empty()) {
        words += " (" + here + ")";
    } else if (report.fault == HeapFault::pastTheEndOfKept && report.madeIn >= 0 &&
               size_t(report.madeIn) < requests.size()) {
        const Request& madeFor = requests[size_t(report.madeIn)];
        const std::string there = sizeName(report.blockSize, madeFor.width, madeFor.height,
                                           madeFor.channels, madeFor.widthStep);
        words += there.empty() ? "" : " (" + there + " of the picture it was made for)";
    }
    words += "; here width is " + std::to_string(W) + ", width * nChannels " +
             std::to_string(W * N) + ", widthStep " + std::to_string(S) + " and H * widthStep " +
             std::to_string(H * S);
    if (report.fault != HeapFault::beforeTheStart) {
        words += "; the first byte written past it lies " +
                 (report.byteAfter == 0 ? std::string("right after its end")
                                        : bytesPlural(report.byteAfter) + " after its end");
    }
    return words;
}

// What a conversion did to a block of memory of its own.
static void describeHeapFault(const HeapReport& report, const IplImage* image, std::string& line,
                              std::string& hint) {
    const std::string block = "a buffer of " + bytesPlural(report.blockSize);
    switch (report.fault) {
    case HeapFault::pastTheEndOfKept:
        line = "writes past the end of " + block +
               " that it allocated while converting an earlier picture (" +
               labelOfRequest(report.madeIn) + ") and kept";
        hint = "the result depends on the pictures converted before: something is kept from an "
               "earlier call, such as a buffer sized once; size it for the picture at hand, in "
               "every call: " +
               sizesWords(report, image);
        break;
    case HeapFault::beforeTheStart:
        line = "writes before the start of " + block + " that it allocated";
        hint = "an index into that buffer goes below 0 (" + sizesWords(report, image) + ")";
        break;
    default:
        line = "writes past the end of " + block + " that it allocated";
        hint = report.blockSize < image->imageSize
                   ? "the buffer is smaller than the picture: a copy of it takes H * widthStep "
                     "bytes (" +
                         std::to_string(image->imageSize) + " here)"
                   : "an index into that buffer goes past its end";
        hint += ": " + sizesWords(report, image);
    }
}

// Whether the conversions of a picture wrote outside it or damaged memory of their own, and if
// so the line and hint that say where.
static bool faultOf(const Converted* converted, size_t count, const IplImage* image,
                    std::string& line, std::string& hint) {
    for (size_t at = 0; at < count; ++at) {
        if (converted[at].present && converted[at].report.fault != HeapFault::none) {
            describeHeapFault(converted[at].report, image, line, hint);
            return true;
        }
    }
    for (size_t at = 0; at < count; ++at) {
        if (converted[at].present && !converted[at].wroteOutside.empty()) {
            describeWritesOutside(converted[at].wroteOutside, image, line, hint);
            return true;
        }
    }
    return false;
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

// The cells past the edges of `image` that the guard bytes at `written` belong to, as
// describeWritesOutside() tells them: a row loop's writes in the rows beyond, a column loop's
// at the ends of the first or last row.
static std::vector<std::pair<int, int>> cellsWritten(const std::vector<long>& written,
                                                     const IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels, step = image->widthStep;
    const WritesOutside writes = writesOutside(written, image);
    const std::vector<long>& side = writes.after.empty() ? writes.before : writes.after;
    const bool rows = writes.rows;
    std::vector<std::pair<int, int>> cells;
    for (long at : side) {
        const long row = at >= 0 ? at / step : -1 - (-1 - at) / step;
        std::pair<int, int> cell;
        if (rows) {
            const long inRow = at - row * step;
            cell = {int(row), int(std::min<long>(inRow / N, W - 1))};
        } else if (at >= 0) {
            cell = {H - 1, int((at - long(H - 1) * step) / N)};
        } else {
            cell = {0, int(-1 - (-1 - at) / N)};
        }
        if (cells.empty() || cells.back() != cell) {
            cells.push_back(cell);
        }
    }
    return cells;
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

// `knownHint` is the hint of the modelled mistake that gave every picture's bytes, or nullptr;
// `diagnosed` what the map of the sources says of a mistake that no model matches, or "";
// `number` the picture's among the checked ones;
// `stopped` whether the conversions stopped at an earlier picture's fault.
static PictureJudged judgePicture(const Picture& picture, int number, const Converted* results,
                                  const char* knownHint, const Diagnosed& diagnosed, bool stopped) {
    IplImage* image = makeRecord(picture.width, picture.height, picture.channels);
    const Bytes loaded = bytesOf(image);
    const Bytes expected = expectedOf(image);

    PictureJudged judged{false, std::string(picture.label) + ": ", "", Fill::left, HintFrom::none,
                         {}};
    std::string faultLine, faultHint;
    if (faultOf(results, askedPerPicture, image, faultLine, faultHint)) {
        // A modelled mistake that gives these bytes explains the writes outside as well.
        const bool modelled = knownHint != nullptr && results[once].report.fault == HeapFault::none;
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
        judged.line += stopped ? "not converted: the conversions stopped at the fault above"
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
    if (judged.right) {
        judged.line += "ok";
    } else if (wrong == found.size()) {
        judged.line += "wrong: converting twice does not give the picture back";
    } else {
        judged.line += "wrong at " + describe(long(wrong), image) + ": expected " +
                       std::to_string(expected[wrong]) + ", from " +
                       describe(shouldBe[wrong], image) + "; found " +
                       std::to_string(found[wrong]) + ", from " + describe(sources[wrong], image);
    }
    if (!judged.right && knownHint != nullptr) {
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

Judgement judgeConversion(const std::vector<Bytes>& results) {
    Judgement judgement{0, 0, "", "", "", "", cv::Mat(), {}, {}, 0, 0, 0, {}};
    const std::vector<Request>& requests = checkRequests();
    std::vector<std::vector<Converted>> converted;
    for (size_t picture = 0; picture < size_t(checkedPictures()); ++picture) {
        converted.emplace_back();
        for (size_t asked = 0; asked < askedPerPicture; ++asked) {
            const size_t at = picture * askedPerPicture + asked;
            converted.back().push_back(
                takenApart(at < results.size() ? results[at] : Bytes(), requests[at]));
        }
    }
    const bool stopped = stoppedAtFault(results, requests);
    const char* knownHint = knownMistakeHint(converted);
    const std::vector<Diagnosed> diagnosed = diagnosedHintsOf(converted);
    Fill fill = Fill::left;
    std::string firstWrong;
    for (const Picture& picture : pictures) {
        const PictureJudged judged =
            judgePicture(picture, judgement.pictures, converted[size_t(judgement.pictures)].data(),
                         knownHint, diagnosed[size_t(judgement.pictures)], stopped);
        judgement.picturesRight += judged.right;
        judgement.lines.push_back({picture.label, judged.line, judged.hint, judged.right});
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
    }
    // The demo card is converted to be shown, not judged, but what its conversion did outside it
    // counts as on any other picture.
    const size_t card = cardRequestIndex();
    if (card < results.size()) {
        const Converted cardConverted = takenApart(results[card], requests[card]);
        IplImage* cardImage = cardRecord();
        std::string line, hint;
        if (faultOf(&cardConverted, 1, cardImage, line, hint)) {
            line = labelOfRequest(int(card)) + ": wrong: " + line;
            judgement.text += line + "\n    hint: " + hint + "\n";
            if (firstWrong.empty()) {
                firstWrong = line + "; hint: " + hint;
                judgement.kind = kindOfHint(hint);
            }
        }
        cvReleaseImage(&cardImage);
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
    judgement.verdict = "ok";
    judgement.reason = "all pictures right";
    if (fill != Fill::left) {
        judgement.text += "note: " + fillNote(fill) + "\n";
        judgement.reason += "; note: " + fillNote(fill);
    }
    return judgement;
}

bool cutResults(const std::string& handedBack, const std::vector<Request>& requests,
                std::vector<Bytes>& results, size_t& complete) {
    size_t at = 0;
    complete = 0;
    for (const Request& request : requests) {
        const size_t size = resultSize(request);
        if (at + size > handedBack.size()) {
            return false;
        }
        results.emplace_back(handedBack.begin() + long(at), handedBack.begin() + long(at + size));
        at += size;
        ++complete;
    }
    return at == handedBack.size();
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

static std::string labelOf(const Request& request) {
    for (const Picture& picture : pictures) {
        if (picture.width == request.width && picture.height == request.height &&
            picture.channels == request.channels) {
            return picture.label;
        }
    }
    return std::to_string(request.width) + " x " + std::to_string(request.height) + ", " +
           std::to_string(request.channels) + " channels";
}

std::string crashDetail(const std::string& how, const Request& dyingOn, const std::string& errors) {
    const std::string said = lastLines(errors, 3, 300);
    return how + " while converting the picture " + labelOf(dyingOn) +
           (said.empty() ? "" : ": " + said);
}
