// The faults beyond the pixels, in words (faults.h).
#include "faults.h"

#include <algorithm>

#include "bytemap.h"

static std::string pixelsPast(long count, const char* word) {
    return count == 1 ? std::string("the pixel ") + word
                      : std::to_string(count) + " pixels " + word;
}

namespace {
// The guard bytes a conversion wrote, taken as one side: those past the picture's end if there
// are any, else those before its start; and whether they are a row loop's, which goes a row too
// far, rather than a column loop's, a pixel or two. Writes that span half a row or more beyond
// the picture are a row's. `written` holds the indices, sorted; a byte written with the value it
// had is not among them, so the span counts, not the number.
struct WritesOutside {
    std::vector<long> before, after;
    bool rows;
};
} // namespace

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

// The guard bytes after the picture that its calls wrote, all of them together, as offsets
// from the picture's end; and whether any wrote before its start.
static std::vector<long> writtenAfter(const Converted* converted, size_t count,
                                      const IplImage* image, bool& before) {
    std::vector<long> after;
    before = false;
    for (size_t at = 0; at < count; ++at) {
        if (!converted[at].present) {
            continue;
        }
        for (long written : converted[at].wroteOutside) {
            before |= written < 0;
            if (written >= image->imageSize) {
                after.push_back(written - image->imageSize);
            }
        }
    }
    std::sort(after.begin(), after.end());
    after.erase(std::unique(after.begin(), after.end()), after.end());
    return after;
}

// Whether `after` is every byte of [from, to), or nothing where that is empty.
static bool exactly(const std::vector<long>& after, long from, long to) {
    if (to <= from) {
        return after.empty();
    }
    return long(after.size()) == to - from && after.front() == from && after.back() == to - 1;
}

static bool anyPresent(const Converted* converted, size_t count) {
    for (size_t at = 0; at < count; ++at) {
        if (converted[at].present) {
            return true;
        }
    }
    return false;
}

OutsideCause outsideCause(const std::vector<const Converted*>& converted, size_t count,
                          const std::vector<const IplImage*>& images) {
    bool rowLoop = true, any = false;
    int pixels = -1;
    for (size_t at = 0; at < converted.size(); ++at) {
        const IplImage* image = images[at];
        bool before = false;
        if (!anyPresent(converted[at], count)) {
            continue; // nothing to tell: it crashed, or its results are missing
        }
        const std::vector<long> after = writtenAfter(converted[at], count, image, before);
        const long N = image->nChannels, rowBytes = long(image->width) * N;
        const long fill = image->widthStep - rowBytes; // of the last row, inside the picture
        if (before) {
            return OutsideCause{false, 0};
        }
        any |= !after.empty();
        // A row loop one too far writes row H's pixel bytes, all but a few that held the value
        // written already, and nothing else.
        rowLoop &= !after.empty() && after.back() < rowBytes && after.front() == 0 &&
                   10 * long(after.size()) >= 9 * rowBytes;
        // A column loop m pixels too far writes m * N bytes after the last row's pixels; those
        // its fill bytes hold stay inside. One m fits every picture.
        if (!after.empty()) {
            const int m = int((fill + after.back() + 1 + N - 1) / N);
            pixels = pixels < 0 || pixels == m ? m : 0;
        }
    }
    if (pixels > 0) {
        for (size_t at = 0; at < converted.size() && pixels > 0; ++at) {
            const IplImage* image = images[at];
            bool before = false;
            const std::vector<long> after = writtenAfter(converted[at], count, image, before);
            const long fill = image->widthStep - long(image->width) * image->nChannels;
            if (anyPresent(converted[at], count) &&
                !exactly(after, 0, pixels * long(image->nChannels) - fill)) {
                pixels = 0;
            }
        }
    }
    return OutsideCause{any && rowLoop, any ? std::max(pixels, 0) : 0};
}

// Where bytes written past the picture's end lie, in words: "7 bytes past the picture's end
// (bytes 24 to 30 from imageData; the picture's 24 bytes end with the last pixel of row 1)".
static std::string pastTheEndWords(const std::vector<long>& after, const IplImage* image) {
    const long size = image->imageSize, H = image->height;
    const bool padded = image->widthStep > image->width * image->nChannels;
    const long count = long(after.size()), first = after.front(), last = after.back();
    return bytesPlural(count) + " past the picture's end (" +
           (count == 1
                ? "byte " + std::to_string(size + first)
                : "bytes " + std::to_string(size + first) + " to " + std::to_string(size + last)) +
           " from imageData" + (last - first + 1 == count ? "" : ", not all of them") +
           "; the picture's " + std::to_string(size) + " bytes end with " +
           (padded ? "the fill bytes of row " : "the last pixel of row ") + std::to_string(H - 1) +
           ")";
}

// What the writes past the end of each row's pixels did to its fill bytes, where every row's
// were written alike: ", and on every row the first 3 bytes of the 7 fill bytes after its
// pixels"; "" where no row's were, or not alike.
static std::string rowEndsWords(const std::vector<long>& rowEnds, const IplImage* image) {
    const long fill = image->widthStep - long(image->width) * image->nChannels;
    if (rowEnds.empty() || fill == 0 || rowEnds.front() == 0) {
        return "";
    }
    for (long written : rowEnds) {
        if (written != rowEnds.front()) {
            return "";
        }
    }
    const long written = rowEnds.front();
    return ", and on every row " +
           (written == fill ? std::string(fill == 1 ? "the fill byte" : "all the fill bytes") +
                                  " after its pixels (" + bytesPlural(fill) + ")"
                            : "the first " + bytesPlural(written) + " of the " +
                                  std::to_string(fill) + " fill bytes after its pixels");
}

std::vector<long> fillWrittenAfterRows(const std::vector<const Bytes*>& results,
                                       const std::vector<const Bytes*>& handed,
                                       const IplImage* image) {
    const long rowBytes = long(image->width) * image->nChannels, step = image->widthStep;
    std::vector<long> written(size_t(image->height), 0);
    for (int row = 0; row < image->height; ++row) {
        for (long b = rowBytes; b < step; ++b) {
            const size_t at = size_t(row * step + b);
            bool changed = false;
            for (size_t call = 0; call < results.size(); ++call) {
                changed |= at < results[call]->size() && at < handed[call]->size() &&
                           (*results[call])[at] != (*handed[call])[at];
            }
            if (!changed) {
                break;
            }
            written[size_t(row)] = b - rowBytes + 1;
        }
    }
    return written;
}

// What a conversion wrote into the guard bytes, told from the row and pixel it would have been
// where `cause` explains them, else where they lie.
static void describeWritesOutside(const Converted* converted, size_t count, const IplImage* image,
                                  const OutsideCause& cause, const std::vector<long>& rowEnds,
                                  std::string& line, std::string& hint) {
    const int H = image->height, N = image->nChannels;
    std::vector<long> written;
    for (size_t at = 0; at < count && written.empty(); ++at) {
        if (converted[at].present) {
            written = converted[at].wroteOutside;
        }
    }
    const WritesOutside writes = writesOutside(written, image);
    bool before = false;
    const std::vector<long> after = writtenAfter(converted, count, image, before);
    if (!after.empty() && cause.rowLoop) {
        line = "writes past the last row (row " + std::to_string(H) + ")";
        hint = "the row loop goes one row too far; it must stop at i < H";
    } else if (!after.empty() && cause.columnPixels > 0) {
        const long beyond = cause.columnPixels;
        line = "writes past the end of the row (row " + std::to_string(H - 1) + ", " +
               pixelsPast(beyond, "after the last") + ")";
        hint = std::string("the column loop goes ") +
               (beyond == 1 ? "one pixel" : std::to_string(beyond) + " pixels") +
               " too far; it must stop at j < W";
    } else if (!after.empty()) {
        line = "writes " + pastTheEndWords(after, image);
        const std::string rows = rowEndsWords(rowEnds, image);
        hint = std::string(rows.empty() ? "writes " : "writes past the end of its rows' pixels: ") +
               bytesPlural(long(after.size())) + " past the picture's end" +
               (rows.empty() ? cause.pastRowEnds : rows) +
               "; not as a loop one row or one pixel too far writes (a whole row past the last "
               "row, whole pixels past the end of every row, alike on every picture): every "
               "write must stay within its row's " +
               std::to_string(image->width) + " * " + std::to_string(N) +
               " pixel bytes (width * nChannels), whatever the number of bytes written at a "
               "time";
    } else if (writes.rows) {
        line = "writes before the first row (row -1)";
        hint = "a row index goes below 0: the rows are 0 to H - 1";
    } else {
        const long beyond = (-writes.before.back() - 1) / N + 1;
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
        words += std::string("; the first byte ") +
                 (report.fault == HeapFault::readPastTheEnd ? "read" : "written") +
                 " past it lies " +
                 (report.byteAfter == 0 ? std::string("right after its end")
                                        : bytesPlural(report.byteAfter) + " after its end");
    }
    return words;
}

// Where a damaged block is as long as a row of the picture its call was handed, up to the
// first 0 byte of the row (and one more, for the 0 itself), which is what a C string's length
// gives: says so, with the row; else "", and where the block's size is one of the picture's.
static std::string lengthToAZero(const HeapReport& report, const IplImage* image) {
    const std::vector<Request>& requests = checkRequests();
    const bool named =
        !sizeName(report.blockSize, image->width, image->height, image->nChannels, image->widthStep)
             .empty();
    if (named || report.madeIn < 0 || size_t(report.madeIn) >= requests.size()) {
        return "";
    }
    const Request& request = requests[size_t(report.madeIn)];
    if (request.bytes.empty()) {
        return "";
    }
    const long rowBytes = long(request.width) * request.channels;
    for (int row = 0; row < request.height; ++row) {
        const unsigned char* start = &request.bytes[size_t(guardBytesFor(request.widthStep)) +
                                                    size_t(row) * size_t(request.widthStep)];
        long zero = 0;
        while (zero < rowBytes && start[zero] != 0) {
            ++zero;
        }
        if (zero < rowBytes && (report.blockSize == zero || report.blockSize == zero + 1)) {
            return "; " + bytesPlural(report.blockSize) + " is the length of row " +
                   std::to_string(row) +
                   " of the picture that call was handed up to its first 0 "
                   "byte (byte " +
                   std::to_string(zero) + " of the row)" +
                   (report.blockSize == zero + 1 ? ", and one more for the 0, as strlen + 1 gives"
                                                 : ", as strlen gives") +
                   ": a row is width * nChannels bytes of any value, 0 among them";
        }
    }
    return "";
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
    case HeapFault::readPastTheEnd:
        line = "reads past the end of " + block + " that it allocated";
        hint = "an index into that buffer goes past its end, or more bytes are read at a time "
               "than are left in it (a word of 4 at a pixel of 3): " +
               sizesWords(report, image) + lengthToAZero(report, image);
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
        hint += ": " + sizesWords(report, image) + lengthToAZero(report, image);
    }
}

// A byte reached past the picture's last one, at a page's end, where nothing shows in the
// bytes: a read, or a write of any value.
static void describeReachPast(const HeapReport& report, const IplImage* image, std::string& line,
                              std::string& hint) {
    const bool wrote = report.fault == HeapFault::wrotePastThePicture;
    const long H = image->height, S = image->widthStep,
               rowBytes = long(image->width) * image->nChannels;
    const long size = H * S;
    const std::string which =
        report.byteAfter == 0
            ? "the byte right after the picture's last one"
            : "the byte " + std::to_string(report.byteAfter) + " past the picture's last one";
    line = std::string(wrote ? "writes " : "reads ") + which + " (byte " +
           std::to_string(size + report.byteAfter) + " from imageData; the picture's " +
           std::to_string(size) + " bytes end with " +
           (S == rowBytes ? "the last pixel of row " : "the fill bytes of row ") +
           std::to_string(H - 1) + ")";
    hint = std::string(wrote ? "writes" : "reads") +
           " past the picture's last byte, which is not the picture's even where it is written "
           "back as it was: every index must stay below H * widthStep (" +
           std::to_string(size) + " here); " +
           (S == rowBytes ? "this picture's rows have no padding, so its last pixel's bytes are "
                            "its last; a word of more bytes than a pixel has (4 at a pixel of "
                            "3), read or written at the last pixel, reaches past them, and so "
                            "does an index one too far"
                          : "an index one too far, or a word of more bytes than the fill "
                            "bytes hold, reaches past them");
}

// What a call did to the picture's header.
static void describeHeaderChange(const HeapReport& report, std::string& line, std::string& hint) {
    const HeaderField& field = headerFields[report.headerField - 1];
    line = std::string("changes the picture's header: ") + field.name +
           (field.number ? " was " + std::to_string(report.headerWas) + " and is " +
                               std::to_string(report.headerBecame) + " after the call"
                         : " is not what it was handed over after the call");
    hint = std::string("changes the picture's header (") + field.name +
           "): the conversion rewrites the picture's own bytes, where imageData points, and "
           "leaves the header as it is, since the viewer draws from the same imageData with the "
           "same width, height and widthStep";
}

bool faultOf(const Converted* converted, size_t count, const IplImage* image,
             const OutsideCause& cause, std::string& line, std::string& hint,
             const std::vector<long>& rowEnds) {
    for (size_t at = 0; at < count; ++at) {
        if (converted[at].present && converted[at].report.headerField != 0) {
            describeHeaderChange(converted[at].report, line, hint);
            return true;
        }
    }
    for (size_t at = 0; at < count; ++at) {
        if (converted[at].present && damagesMemory(converted[at].report.fault)) {
            describeHeapFault(converted[at].report, image, line, hint);
            return true;
        }
    }
    for (size_t at = 0; at < count; ++at) {
        if (converted[at].present && !converted[at].wroteOutside.empty()) {
            describeWritesOutside(converted + at, count - at, image, cause, rowEnds, line, hint);
            return true;
        }
    }
    // Past the end of a picture at a page's end: what guard bytes could not see, told where
    // they saw nothing, as what they see says more (a row loop's, a column loop's).
    for (size_t at = 0; at < count; ++at) {
        const HeapFault fault = converted[at].report.fault;
        if (converted[at].present && fault == HeapFault::readPastTheEnd) {
            describeHeapFault(converted[at].report, image, line, hint);
            return true;
        }
        if (converted[at].present && fault != HeapFault::none) {
            describeReachPast(converted[at].report, image, line, hint);
            return true;
        }
    }
    return false;
}

std::vector<std::pair<int, int>> cellsWritten(const std::vector<long>& written,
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

OutsideCause alsoFitting(const OutsideCause& cause, const Converted* converted, size_t count,
                         const IplImage* image) {
    const OutsideCause own = outsideCause({converted}, count, {image});
    bool before = false;
    const bool wrote = !writtenAfter(converted, count, image, before).empty() || before;
    if (!anyPresent(converted, count) || (!wrote && !cause.rowLoop)) {
        return cause; // a column loop's writes may all lie in the fill bytes
    }
    return OutsideCause{cause.rowLoop && own.rowLoop,
                        own.columnPixels == cause.columnPixels ? cause.columnPixels : 0,
                        cause.pastRowEnds};
}

std::string pastEveryRowEnd(const std::vector<std::vector<long>>& rowEnds,
                            const std::vector<const IplImage*>& images) {
    long most = 0, rows = 0, written = 0;
    for (size_t at = 0; at < rowEnds.size(); ++at) {
        const IplImage* image = images[at];
        if (image->widthStep == image->width * image->nChannels || rowEnds[at].empty()) {
            continue;
        }
        for (long bytes : rowEnds[at]) {
            ++rows;
            written += bytes > 0;
            most = std::max(most, bytes);
        }
    }
    // The last row's alone could be a loop's that goes too far once; every row's is not.
    if (written < 2 || 2 * written < rows) {
        return "";
    }
    return " (and on the pictures whose rows are padded, the fill bytes right after the pixels "
           "of " +
           (written == rows
                ? "every row"
                : std::to_string(written) + " of their " + std::to_string(rows) + " rows") +
           " were written too, up to " + bytesPlural(most) +
           " of a row: the writes go past the end of the rows, not only of the last)";
}
