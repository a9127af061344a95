// The verdict of the pictures in order (in_order.h).
#include "in_order.h"

#include <algorithm>
#include <cstring>

#include <opencv2/core/core_c.h>

#include "bytemap.h"
#include "diagnosis.h"
#include "drawing.h"
#include "faults.h"
#include "large_pictures.h"
#include "mistakes.h"
#include "oracle.h"
#include "pictures.h"

static Bytes bytesOf(const IplImage* image) {
    return Bytes(image->imageData, image->imageData + image->imageSize);
}

// Whether mistake `mistake` gives exactly the sources the student's conversion gave on every
// pixel byte of the picture.
static bool madeBy(int mistake, const Picture& picture, const Bytes* converted) {
    IplImage* image = recordOf(picture);
    const Shape shape{image->width, image->height, image->nChannels, image->widthStep};
    Bytes made[3];
    for (Probe probe : {lowByte, highByte, checkByte}) {
        IplImage* probed = probeRecord(picture, probe);
        made[probe] = madeByMistake(mistake, shape, bytesOf(probed));
        cvReleaseImage(&probed);
    }
    const std::vector<long> theirs = sourcesOf(made[lowByte], made[highByte], made[checkByte],
                                               image->imageSize, image->widthStep);
    bool same = true;
    for (int probe : {lowProbe, highProbe, checkProbe}) {
        same &= converted[probe].size() == theirs.size();
    }
    const std::vector<long> sources = same ? sourcesAfter(converted, image) : theirs;
    for (size_t b = 0; b < theirs.size() && same; ++b) {
        // A model reads 0 where the code reads outside the picture: any byte of no picture is it,
        // a byte from the guard bytes around it too.
        same = !placeOf(long(b), image).pixel || theirs[b] == sources[b] ||
               (fromNoByte(theirs[b]) &&
                (fromNoByte(sources[b]) || !placeOf(sources[b], image).inside));
    }
    cvReleaseImage(&image);
    return same;
}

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
        IplImage* image = recordOf(picture);
        const std::vector<long> sources =
            sourcesOf(results[lowProbe].record, results[highProbe].record,
                      results[checkProbe].record, image->imageSize, image->widthStep);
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

// The words of a picture's line after "wrong: ", which say what the conversion did beyond its
// pixels ("writes past the end of a buffer of 21 bytes that it allocated"); "" for a line of
// another form.
static std::string faultWords(const std::string& label, const std::string& line) {
    const std::string before = label + ": wrong: ";
    return line.compare(0, before.size(), before) == 0 ? line.substr(before.size()) : "";
}

// Whether a conversion of the picture did something beyond its pixels that makes it wrong: wrote
// outside it, reached past it, changed its header or misused memory of its own.
static bool faultedBeyondPixels(const Converted* results) {
    for (size_t asked = 0; asked < askedPerPicture; ++asked) {
        const Converted& result = results[asked];
        if (result.present && (!result.wroteOutside.empty() || result.report.headerField != 0 ||
                               result.report.fault != HeapFault::none)) {
            return true;
        }
    }
    return false;
}

// The cells past the picture's edges that the conversion reached on the page right after it,
// where its last byte was the last of a page: the first byte reached, read or written, as the
// cell it belongs to were the picture to go on past its last row.
static void addCellReachedPast(const Converted* results, const IplImage* image,
                               WrongPicture& shown) {
    for (size_t asked = 0; asked < askedPerPicture; ++asked) {
        const HeapReport& report = results[asked].report;
        const bool wrote = report.fault == HeapFault::wrotePastThePicture;
        if (!results[asked].present || (!wrote && report.fault != HeapFault::readPastThePicture)) {
            continue;
        }
        const long at = long(image->imageSize) + report.byteAfter;
        const long inRow = at % image->widthStep;
        const std::pair<int, int> cell{
            int(at / image->widthStep),
            int(std::min<long>(inRow / image->nChannels, image->width - 1))};
        std::vector<std::pair<int, int>>& cells = wrote ? shown.written : shown.read;
        if (std::find(cells.begin(), cells.end(), cell) == cells.end()) {
            cells.push_back(cell);
        }
        return;
    }
}

// The whole of a small picture of `image`'s shape drawn by its colours alone, as `found` holds
// it, against `expected`, with `before` what it was handed: no map of where its bytes came from
// tells this call's.
static WrongPicture byItsColours(const char* label, const IplImage* image, const Bytes& found,
                                 const Bytes& expected, const Bytes& before) {
    return WrongPicture{label,
                        {image->width, image->height, image->nChannels, image->widthStep},
                        {},
                        {},
                        found,
                        expected,
                        {},
                        0,
                        0,
                        image->width,
                        image->height,
                        before};
}

// The small picture at `number`, wrong for what its conversion did beyond its pixels (`fault`,
// in the words of its line), drawn as its first call left it, with the cells past its edges
// that the conversion wrote or read: where each byte came from, where the probes that tell it
// were made; else by its colours alone (the conversions stop at a fault that damaged memory).
// False where it was not converted at all, or nothing beyond its pixels is wrong.
static bool drawnAsItCameOut(const Converted* results, int number, const std::string& fault,
                             WrongPicture& shown) {
    if (fault.empty() || !results[once].present || !faultedBeyondPixels(results)) {
        return false;
    }
    const Picture& picture = pictures[size_t(number)];
    IplImage* image = recordOf(picture);
    std::vector<std::pair<int, int>> written;
    for (size_t asked = 0; asked < askedPerPicture && written.empty(); ++asked) {
        if (results[asked].present) {
            written = cellsWritten(results[asked].wroteOutside, image);
        }
    }
    const Shape shape{image->width, image->height, image->nChannels, image->widthStep};
    if (results[lowProbe].present && results[highProbe].present && results[checkProbe].present) {
        shown =
            WrongPicture{picture.label,
                         shape,
                         sourcesOf(results[lowProbe].record, results[highProbe].record,
                                   results[checkProbe].record, image->imageSize, image->widthStep),
                         rightSources(picture),
                         results[once].record,
                         expectedOf(image),
                         written};
    } else {
        shown = byItsColours(picture.label, image, results[once].record, expectedOf(image),
                             bytesOf(image));
        shown.written = written;
    }
    shown.fault = fault;
    addCellReachedPast(results, image, shown);
    cvReleaseImage(&image);
    return true;
}

static std::string whenConverted(const std::string& after) {
    return after.empty() ? "converted first, before any other picture" : "converted after " + after;
}

// Where the picture came out otherwise in another call than in order: the line and the hint,
// and the record of the call that came out wrong, with when it was made ("converted after 7 x
// 1, one row"). `inOrderAfter` is the picture converted before it in order.
static bool dependsOnCallsBefore(const Bytes& inOrder, const std::string& inOrderAfter,
                                 bool inOrderRight, const PictureCalls& calls,
                                 const Bytes& expected, const IplImage* image, std::string& line,
                                 std::string& hint, Bytes& wrongRecord, std::string& wrongWhen) {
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
        wrongRecord = wrong;
        wrongWhen = whenConverted(inOrderRight ? other.after : inOrderAfter);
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

namespace {
// Where the wrong bytes of a picture's calls lie against the 0 bytes of what each was handed.
struct AfterZero {
    bool holds; // the wrong bytes are those whose right source lies after a 0 byte, and some are
    bool inRow; // after a 0 byte of their own row, rather than only of the picture
};
} // namespace

// Whether the bytes that came out wrong, in the calls on picture `number` that were handed a
// picture of their own (its bytes and the three probes), are exactly the bytes whose right
// source lies after a 0 byte, of its row or of the picture, in what the call was handed: a copy
// that stops at a 0 byte, such as a C string's, made them. The bytes' values decided them, not
// what was converted before. A byte after a 0 that should be 0 itself, or the byte a fresh
// block holds, may come out right by chance.
static AfterZero afterZeroBytes(int number, const Bytes* converted, const IplImage* image,
                                const std::vector<long>& shouldBe) {
    bool someWrong = false, byRow = true, byPicture = true;
    const std::vector<Request>& requests = checkRequests();
    for (int asked : {int(once), int(lowProbe), int(highProbe), int(checkProbe)}) {
        const Request& request = requests[size_t(number) * askedPerPicture + size_t(asked)];
        const long guard = guardBytesFor(request.widthStep);
        const Bytes handed(request.bytes.begin() + guard, request.bytes.end() - guard);
        IplImage* record = recordOf(pictures[number]);
        std::memcpy(record->imageData, handed.data(), handed.size());
        const Bytes expected = expectedOf(record);
        cvReleaseImage(&record);
        const Bytes& found = converted[asked];
        // The first 0 byte of the picture, and of each row, as it was handed.
        const long none = long(handed.size());
        long firstZero = none;
        std::vector<long> rowZero(size_t(image->height), none);
        for (size_t q = handed.size(); q-- > 0;) {
            if (handed[q] == 0) {
                firstZero = long(q);
                rowZero[q / size_t(image->widthStep)] = long(q);
            }
        }
        for (size_t b = 0; b < found.size() && b < expected.size(); ++b) {
            if (!placeOf(long(b), image).pixel) {
                continue;
            }
            const bool wrong = found[b] != expected[b];
            const bool byChance = expected[b] == 0 || expected[b] == unwrittenByte;
            const long source = shouldBe[b];
            const bool inPicture = firstZero < source;
            const bool inRow = rowZero[size_t(source / image->widthStep)] < source;
            someWrong |= wrong;
            byRow &= wrong ? inRow : !inRow || byChance;
            byPicture &= wrong ? inPicture : !inPicture || byChance;
        }
    }
    return AfterZero{someWrong && (byRow || byPicture), byRow};
}

static std::string afterZeroHint(const AfterZero& after) {
    return std::string("every byte that came out wrong lies after a 0 byte of ") +
           (after.inRow ? "its row" : "the picture") +
           " in the picture it was handed, and every other byte is right: the " +
           (after.inRow ? "rows were" : "picture was") +
           " copied as a C string (strcpy, strncpy, a std::string made from a char *), which "
           "stops at the first 0 byte; a row is width * nChannels bytes of any value, 0 among "
           "them: copy them with memcpy or std::copy";
}

// Row i exchanged with row H - i, one past its partner: every pixel byte of row 0 came from
// outside the picture (row H, past its end), and every other pixel byte from the row after the
// one it should come from. The writes past the last row are row 0's, sent to row H.
static Diagnosed partnerOneOff(const Converted* results, int number, const IplImage* image) {
    for (int asked = 0; asked < askedPerPicture; ++asked) {
        if (!results[asked].present) {
            return Diagnosed{};
        }
    }
    Bytes records[askedPerPicture];
    for (int asked = 0; asked < askedPerPicture; ++asked) {
        records[asked] = results[asked].record;
    }
    const SourceMap map{number,
                        {image->width, image->height, image->nChannels, image->widthStep},
                        sourcesAfter(records, image),
                        rightSources(pictures[number])};
    Claim firstRow{number, map.shape, {}, Came::outside, 0, {}};
    Claim others{number, map.shape, {}, Came::fromRow, 1, {}};
    for (size_t b = 0; b < map.found.size(); ++b) {
        const Place here = placeOf(long(b), image);
        if (here.pixel) {
            (here.row == 0 ? firstRow : others).bytes.push_back(long(b));
        }
    }
    std::vector<Claim> claims{firstRow};
    if (!others.bytes.empty()) {
        claims.push_back(others);
    }
    for (long b : firstRow.bytes) {
        if (map.found[size_t(b)] < image->imageSize) {
            return Diagnosed{}; // from before the picture's start, or from no byte
        }
    }
    if (!allHold(claims, {map})) {
        return Diagnosed{};
    }
    return Diagnosed{"row i was exchanged with row H - i, one row past its partner: row 0 with "
                     "row H, which lies past the picture (the writes past the last row), and "
                     "every other row with the row after the one it must take; row i must take "
                     "row H - 1 - i, its partner",
                     claims};
}

// How many fill bytes right after each row's pixels were written, as the picture's calls left
// them against what each call was handed (faults.h): its own bytes converted once and twice,
// and the probes, where a fill byte moved from another row shows as well.
static std::vector<long> rowEndsOf(int number, const Converted* results, const IplImage* image) {
    const std::vector<Request>& requests = checkRequests();
    const int calls[] = {once, twice, lowProbe, highProbe, checkProbe};
    std::vector<Bytes> handed;
    std::vector<const Bytes*> made, given;
    for (int asked : calls) {
        const Request& request = requests[size_t(number) * askedPerPicture + size_t(asked)];
        const long guard = guardBytesFor(request.widthStep);
        handed.emplace_back(request.bytes.begin() + guard, request.bytes.end() - guard);
    }
    for (int asked : calls) {
        if (results[asked].present) {
            made.push_back(&results[asked].record);
            given.push_back(&handed[size_t(asked)]);
        }
    }
    return made.empty() ? std::vector<long>() : fillWrittenAfterRows(made, given, image);
}

// `knownHint` is the hint of the modelled mistake that gave every picture's bytes, or nullptr;
// `diagnosed` what the map of the sources says of a mistake that no model matches, or "";
// `number` the picture's among the checked ones; `calls` what else is known of it; `after` the
// picture converted before it in order.
static PictureJudged judgePicture(const Picture& picture, int number, const Converted* results,
                                  const char* knownHint, const Diagnosed& diagnosed,
                                  const PictureCalls& calls, const std::string& after,
                                  const OutsideCause& outside) {
    IplImage* image = recordOf(picture);
    const Bytes loaded = bytesOf(image);
    const Bytes expected = expectedOf(image);

    PictureJudged judged{false, std::string(picture.label) + ": ", "", Fill::left, HintFrom::none,
                         {}};
    std::string faultLine, faultHint;
    if (faultOf(results, askedPerPicture, image, outside, faultLine, faultHint,
                rowEndsOf(number, results, image))) {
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
        // Writes outside the picture alone: at a page's end they reach the page after it.
        bool onlyOutside = true;
        for (int asked = 0; asked < askedPerPicture; ++asked) {
            const HeapFault fault = results[asked].report.fault;
            onlyOutside &= !results[asked].present ||
                           (results[asked].report.headerField == 0 &&
                            (fault == HeapFault::none || fault == HeapFault::wrotePastThePicture ||
                             fault == HeapFault::readPastThePicture));
        }
        const Diagnosed partner =
            modelled || !onlyOutside ? Diagnosed{} : partnerOneOff(results, number, image);
        if (!partner.hint.empty()) {
            judged.hint = partner.hint;
            judged.claims = partner.claims;
            judged.from = HintFrom::bytes;
        }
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
    std::string acrossLine, acrossHint, acrossWhen;
    Bytes acrossRecord;
    const AfterZero afterZero =
        judged.right ? AfterZero{false, false} : afterZeroBytes(number, converted, image, shouldBe);
    if (afterZero.holds) {
        // Its values are what went wrong: the first byte of another value is named.
        size_t at = 0;
        while (at < found.size() &&
               (!placeOf(long(at), image).pixel || found[at] == expected[at])) {
            ++at;
        }
        judged.line += at == found.size()
                           ? "wrong: the same picture with other bytes, 0 among them, comes "
                             "out otherwise"
                           : "wrong at " + describe(long(at), image) + ": expected " +
                                 std::to_string(expected[at]) + "; found " +
                                 std::to_string(found[at]);
        judged.hint = afterZeroHint(afterZero);
    } else if (dependsOnCallsBefore(found, after, samePixels(found, expected, image), calls,
                                    expected, image, acrossLine, acrossHint, acrossRecord,
                                    acrossWhen)) {
        judged.right = false;
        judged.line += acrossLine;
        judged.hint = acrossHint;
        // Drawn as that call left it, by its colours: the map of where each byte came from is
        // made of the calls on this picture alone.
        judged.cutOut = true;
        judged.around = byItsColours(picture.label, image, acrossRecord, expected, loaded);
        judged.around.when = acrossWhen;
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
                ? "this picture comes out right, and the same picture with other bytes, "
                  "converted after it in the same process, moves them otherwise: a conversion "
                  "must move every byte the same way whatever its value, and whatever was "
                  "converted before (nothing kept from an earlier call in a static variable, a "
                  "flag or a copy made once)"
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
// picture that has all its results (a crash leaves the others as clues), or nullptr. `converted`
// holds each picture's six results.
static const char* knownMistakeHint(const std::vector<std::vector<Converted>>& converted) {
    for (int mistake = 0; mistake < knownMistakes(); ++mistake) {
        bool all = true;
        size_t judged = 0;
        for (size_t at = 0; at < converted.size() && all; ++at) {
            Bytes records[askedPerPicture];
            bool whole = true;
            for (size_t asked = 0; asked < askedPerPicture; ++asked) {
                records[asked] = converted[at][asked].record;
                whole &= converted[at][asked].present;
            }
            if (whole) {
                all = madeBy(mistake, pictures[at], records);
                ++judged;
            }
        }
        if (all && judged > 0) {
            return hintOfMistake(mistake);
        }
    }
    return nullptr;
}

// The kind of mistake a hint names: its words up to the first reason or detail, the pictures
// it shows on kept but not the aside that the others are right.
static std::string kindOfHint(std::string hint) {
    const std::string aside = "(every other picture is right)";
    const size_t at = hint.find(aside);
    if (at != std::string::npos) {
        const size_t but = hint.rfind(", but for ", at);
        const size_t from = but != std::string::npos ? but : at - 1;
        const size_t to = hint.find_first_not_of(", ", at + aside.size());
        hint.replace(from, to - from, " ");
    }
    size_t end = hint.size();
    for (const char* stop : {": ", "; ", " (", ", and every other"}) {
        end = std::min(end, hint.find(stop));
    }
    return hint.empty() ? "wrong" : hint.substr(0, end);
}

// The diagnosis of every picture whose results are all there (diagnosis.h), `others` the
// large pictures as they came out.
static std::vector<Diagnosed> diagnosedHintsOf(const std::vector<std::vector<Converted>>& converted,
                                               const std::vector<JudgedWithoutMap>& others) {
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
        IplImage* image = recordOf(picture);
        maps.push_back(
            SourceMap{int(at),
                      {image->width, image->height, image->nChannels, image->widthStep},
                      sourcesOf(results[lowProbe].record, results[highProbe].record,
                                results[checkProbe].record, image->imageSize, image->widthStep),
                      rightSources(picture)});
        mapped.push_back(at);
        cvReleaseImage(&image);
    }
    const std::vector<Diagnosed> hints = diagnosedHints(maps, others);
    std::vector<Diagnosed> all(converted.size());
    for (size_t at = 0; at < mapped.size(); ++at) {
        all[mapped[at]] = hints[at];
    }
    return all;
}

bool rightRecord(int picture, const Bytes& record) {
    IplImage* image = recordOf(pictures[picture]);
    const bool right =
        record.size() == size_t(image->imageSize) && samePixels(record, expectedOf(image), image);
    cvReleaseImage(&image);
    return right;
}

Judgement judgeConversion(const std::vector<Bytes>& results) {
    return judgeInOrder(results, std::vector<PictureCalls>(size_t(smallPictures())),
                        LargeResults{"", "", nullptr, 0, 0});
}

Judgement judgeInOrder(const std::vector<Bytes>& results, const std::vector<PictureCalls>& calls,
                       const LargeResults& large) {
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
    const size_t card = cardRequestIndex();
    IplImage* cardImage = cardRecord();
    const Converted cardConverted =
        takenApart(card < results.size() ? results[card] : Bytes(), requests[card]);
    const Bytes cardExpected = expectedOf(cardImage);
    // What the hints say of the pictures a mistake shows on must hold of the large ones too.
    std::vector<JudgedWithoutMap> withoutMaps;
    if (cardConverted.present) {
        withoutMaps.push_back({smallPictures(),
                               {cardImage->width, cardImage->height, 3, cardImage->widthStep},
                               !samePixels(cardConverted.record, cardExpected, cardImage)});
    }
    bool photoKnown = false;
    const bool photoWrong = photoPixelsWrong(large, photoKnown);
    if (photoKnown) {
        const Request photo = photoRequest();
        withoutMaps.push_back({smallPictures() + 1,
                               {photo.width, photo.height, photo.channels, photo.widthStep},
                               photoWrong});
    }
    const std::vector<Diagnosed> diagnosed = diagnosedHintsOf(converted, withoutMaps);
    Fill fill = Fill::left;
    std::string firstWrong, firstWrongLabel, firstWrongLine;
    int firstWrongAt = -1; // the number of the picture it names, counted as the lines are
    // What the first wrong picture's judgement drew of it, where it drew it (cutOut).
    WrongPicture firstWrongDrawing;
    bool firstWrongDrawn = false;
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
            firstWrongAt = judgement.pictures - 1;
            firstWrongDrawn = judged.cutOut;
            firstWrongDrawing = judged.around;
            firstWrongLabel = label;
            firstWrongLine = judged.line;
            firstWrong = judged.line + (judged.hint.empty() ? "" : "; hint: " + judged.hint);
            judgement.kind = kindOfHint(judged.hint);
        }
        fill = std::max(fill, judged.fill);
    };
    // The cause of the writes outside, where one fits those of every picture, the card's too.
    std::vector<IplImage*> records;
    std::vector<const IplImage*> shapes;
    std::vector<const Converted*> all;
    for (int number = 0; number < smallPictures(); ++number) {
        records.push_back(recordOf(pictures[number]));
        shapes.push_back(records.back());
        all.push_back(converted[size_t(number)].data());
    }
    OutsideCause outside =
        alsoFitting(outsideCause(all, askedPerPicture, shapes), &cardConverted, 1, cardImage);
    std::vector<std::vector<long>> rowEnds;
    for (int number = 0; number < smallPictures(); ++number) {
        rowEnds.push_back(rowEndsOf(number, all[size_t(number)], shapes[size_t(number)]));
    }
    outside.pastRowEnds = pastEveryRowEnd(rowEnds, shapes);
    for (IplImage* record : records) {
        cvReleaseImage(&record);
    }
    for (int number = 0; number < smallPictures(); ++number) {
        count(pictures[number].label,
              judgePicture(pictures[number], number, converted[size_t(number)].data(), knownHint,
                           diagnosed[size_t(number)], calls[size_t(number)],
                           number == 0 ? "" : pictures[number - 1].label, outside));
    }
    const bool smallRight = judgement.picturesRight == smallPictures();
    PictureJudged cardJudged =
        cardConverted.present
            ? judgedByBytes(labelOfRequest(int(card)), cardConverted, cardConverted.record.data(),
                            cardExpected.data(), cardImage, outside)
            : PictureJudged{false,
                            labelOfRequest(int(card)) + ": " + large.cardMissing,
                            "",
                            Fill::left,
                            HintFrom::none,
                            {}};
    if (cardConverted.present && !cardJudged.right && smallRight) {
        if (wroteOnlyOutside(cardConverted)) {
            cardJudged.hint.clear(); // no loop's bound: the small pictures' are right
        }
        addLargeOnly(cardJudged, cardImage);
        // The card is handed back whole: its wrong bytes are located here.
        const std::vector<WrongInRow> rows =
            wrongRowsOfRecord(cardConverted.record.data(), cardExpected.data(), cardImage);
        WindowPlace place;
        Bytes window, right, before;
        cutOutOfRecord(cardConverted.record.data(), cardExpected.data(), cardImage, rows, place,
                       window, right, before);
        addWhereWrong(cardJudged, labelOfRequest(int(card)), cardImage, rows, place, window, right,
                      before);
        const std::string fault = faultWords(labelOfRequest(int(card)), cardJudged.line);
        if (!cardJudged.cutOut && !fault.empty()) {
            const size_t step = size_t(cardImage->widthStep);
            const auto rowsOf = [step](const unsigned char* record) {
                return [record, step](size_t row) { return record + row * step; };
            };
            addFaultCutOut(cardJudged, labelOfRequest(int(card)), cardImage,
                           cardConverted.wroteOutside, fault, rowsOf(cardConverted.record.data()),
                           rowsOf(cardExpected.data()),
                           rowsOf(reinterpret_cast<const unsigned char*>(cardImage->imageData)));
        }
    }
    count(labelOfRequest(int(card)), cardJudged);
    cvReleaseImage(&cardImage);
    std::string tooSlow;
    const bool photoAsked = large.photo != nullptr || !large.photoMissing.empty();
    PictureJudged photoJudged{true, "", "", Fill::left, HintFrom::none, {}};
    if (photoAsked) {
        photoJudged = judgePhoto(large, smallRight && cardJudged.right, outside, tooSlow);
        count(photoLabel(), photoJudged);
    }
    WrongPicture wrongPicture;
    bool drawn = !firstWrong.empty() && smallestWrongPicture(converted, wrongPicture);
    // Where no small picture is drawn, the region around the first wrong bytes of the card, or
    // else of the photo, is.
    for (const PictureJudged* judged : {&cardJudged, &photoJudged}) {
        if (!firstWrong.empty() && !drawn && judged->cutOut) {
            wrongPicture = judged->around;
            drawn = true;
        }
    }
    // A small picture whose every pixel came out right, wrong for what the conversion did beyond
    // them, is drawn as it came out, with those words.
    if (!firstWrong.empty() && !drawn && firstWrongAt >= 0 && firstWrongAt < smallPictures()) {
        drawn = drawnAsItCameOut(converted[size_t(firstWrongAt)].data(), firstWrongAt,
                                 faultWords(firstWrongLabel, firstWrongLine), wrongPicture);
    }
    // A small picture right alone and wrong after another is drawn as that call left it.
    if (!firstWrong.empty() && !drawn && firstWrongAt >= 0 && firstWrongAt < smallPictures() &&
        firstWrongDrawn) {
        wrongPicture = firstWrongDrawing;
        drawn = true;
    }
    if (drawn) {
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
