#include "judge.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core/core_c.h>

#include "mistakes.h"
#include "oracle.h"
#include "platform.h"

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

static Request requestFor(const IplImage* image, int times) {
    return Request{image->width,     image->height, image->nChannels,
                   image->widthStep, times,         bytesOf(image)};
}

// Probes: every byte holds the low byte of its own index, the high byte, or a check byte made
// from it. A conversion that moves bytes about moves the indices with them, so the probes tell
// where each byte of the result came from; a byte read from outside the picture (a row index
// one too far, say) fails the check.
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

static void fillWith(IplImage* image, Probe probe) {
    for (int b = 0; b < image->imageSize; ++b) {
        image->imageData[b] = char(probeByte(b, probe));
    }
}

// Each picture asks for five conversions, in this order: the picture once and twice, and each
// of the three probes once.
enum Asked { once, twice, lowProbe, highProbe, checkProbe, askedPerPicture };

static IplImage* probeRecord(const Picture& picture, Probe probe) {
    IplImage* image = makeRecord(picture.width, picture.height, picture.channels);
    fillWith(image, probe);
    return image;
}

// Where each byte of a result came from, as an index into the picture's bytes; -1 where it
// came from outside the picture. `low`, `high` and `check` are the results on the three probes.
static std::vector<long> sourcesOf(const Bytes& low, const Bytes& high, const Bytes& check,
                                   long pictureSize) {
    std::vector<long> sources(low.size());
    for (size_t b = 0; b < sources.size(); ++b) {
        const long index = long(low[b]) | long(high[b]) << 8;
        const bool fromPicture = index < pictureSize && check[b] == probeByte(index, checkByte);
        sources[b] = fromPicture ? index : -1;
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

static std::string describe(const Place& place, int channels) {
    if (!place.inside) {
        return "outside the picture";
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

// The kinds of mistake the sources of the pixel bytes show, in words: for a mistake that no
// model matches.
static std::string hintsFor(const std::vector<long>& sources, const IplImage* image,
                            bool ownInverse) {
    const int H = image->height, W = image->width, N = image->nChannels;
    std::set<int> rowOffsets;
    bool channelsReversed = true, columnsMirrored = W > 1, columnsKept = true;
    bool readsOutside = false, anyFromPixel = false;
    for (size_t b = 0; b < sources.size(); ++b) {
        const Place here = placeOf(long(b), image), from = placeOf(sources[b], image);
        if (!here.pixel) {
            continue;
        }
        readsOutside |= !from.inside;
        if (!from.pixel) {
            continue;
        }
        anyFromPixel = true;
        rowOffsets.insert(from.row - (H - 1 - here.row));
        channelsReversed &= from.channel == N - 1 - here.channel;
        columnsMirrored &= from.column == W - 1 - here.column;
        columnsKept &= from.column == here.column;
    }
    rowOffsets.erase(0);
    const bool offByOne =
        rowOffsets.size() == 1 && (*rowOffsets.begin() == 1 || *rowOffsets.begin() == -1);

    std::vector<std::string> hints;
    if (offByOne) {
        hints.push_back("off by one row");
    } else if (!rowOffsets.empty()) {
        hints.push_back("rows not mirrored");
    }
    if (!channelsReversed) {
        hints.push_back("channels not reversed");
    }
    if (readsOutside) {
        hints.push_back("reads outside the picture (an index out of range)");
    }
    if (columnsMirrored && anyFromPixel) {
        hints.push_back("columns mirrored as well");
    } else if (!columnsKept) {
        hints.push_back("columns out of place");
    }
    if (!ownInverse) {
        hints.push_back("not its own inverse");
    }
    std::string line;
    for (const std::string& hint : hints) {
        line += (line.empty() ? "" : ", ") + hint;
    }
    return line;
}

int checkedPictures() {
    return int(sizeof pictures / sizeof pictures[0]);
}

std::vector<Request> checkRequests() {
    std::vector<Request> requests;
    for (const Picture& picture : pictures) {
        IplImage* image = makeRecord(picture.width, picture.height, picture.channels);
        requests.push_back(requestFor(image, 1));
        requests.push_back(requestFor(image, 2));
        cvReleaseImage(&image);
        for (Probe probe : {lowByte, highByte, checkByte}) {
            IplImage* probed = probeRecord(picture, probe);
            requests.push_back(requestFor(probed, 1));
            cvReleaseImage(&probed);
        }
    }
    return requests;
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
struct PictureJudged {
    bool right;
    std::string line, hint;
    Fill fill;
};

// `knownHint` is the hint of the modelled mistake that gave every picture's bytes, or nullptr.
static PictureJudged judgePicture(const Picture& picture, const Bytes* converted,
                                  const char* knownHint) {
    IplImage* image = makeRecord(picture.width, picture.height, picture.channels);
    const Bytes loaded = bytesOf(image);
    Bytes expected = loaded;
    const cv::Mat right = expectedConversion(pixelsOf(image));
    for (int row = 0; row < right.rows; ++row) {
        std::memcpy(&expected[size_t(row) * size_t(image->widthStep)], right.ptr(row),
                    right.cols * right.elemSize());
    }

    PictureJudged judged{false, std::string(picture.label) + ": ", "", Fill::left};
    bool wholeResults = true;
    for (int asked = 0; asked < askedPerPicture; ++asked) {
        wholeResults &= converted[asked].size() == loaded.size();
    }
    if (!wholeResults) {
        judged.line += "wrong: the conversion gave back a picture of another size";
        cvReleaseImage(&image);
        return judged;
    }
    const Bytes& found = converted[once];
    const std::vector<long> sources = sourcesAfter(converted, image);
    const std::vector<long> shouldBe = rightSources(picture);
    const bool ownInverse = samePixels(converted[twice], loaded, image);
    const size_t wrong = firstWrongByte(found, expected, sources, shouldBe, image);
    const int N = picture.channels;
    judged.right = wrong == found.size() && ownInverse;
    judged.fill = fillAfter(found, loaded, sources, image);
    if (judged.right) {
        judged.line += "ok";
    } else if (wrong == found.size()) {
        judged.line += "wrong: converting twice does not give the picture back";
    } else {
        judged.line += "wrong at " + describe(placeOf(long(wrong), image), N) + ": expected " +
                       std::to_string(expected[wrong]) + ", from " +
                       describe(placeOf(shouldBe[wrong], image), N) + "; found " +
                       std::to_string(found[wrong]) + ", from " +
                       describe(placeOf(sources[wrong], image), N);
    }
    if (!judged.right) {
        judged.hint = knownHint != nullptr ? knownHint : hintsFor(sources, image, ownInverse);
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
static const char* knownMistakeHint(const std::vector<std::vector<Bytes>>& converted) {
    for (int mistake = 0; mistake < knownMistakes(); ++mistake) {
        bool all = true;
        for (size_t at = 0; at < converted.size() && all; ++at) {
            all = madeBy(mistake, pictures[at], converted[at].data());
        }
        if (all) {
            return hintOfMistake(mistake);
        }
    }
    return nullptr;
}

Judgement judgeConversion(const std::vector<Bytes>& results) {
    Judgement judgement{0, 0, "", "", ""};
    std::vector<std::vector<Bytes>> converted;
    for (size_t picture = 0; picture < size_t(checkedPictures()); ++picture) {
        converted.emplace_back(askedPerPicture);
        for (size_t asked = 0; asked < askedPerPicture; ++asked) {
            const size_t at = picture * askedPerPicture + asked;
            if (at < results.size()) {
                converted.back()[asked] = results[at];
            }
        }
    }
    const char* knownHint = knownMistakeHint(converted);
    Fill fill = Fill::left;
    std::string firstWrong;
    for (const Picture& picture : pictures) {
        const PictureJudged judged =
            judgePicture(picture, converted[size_t(judgement.pictures)].data(), knownHint);
        judgement.picturesRight += judged.right;
        ++judgement.pictures;
        judgement.text += judged.line + "\n";
        if (!judged.hint.empty()) {
            judgement.text += "    hint: " + judged.hint + "\n";
        }
        if (!judged.right && firstWrong.empty()) {
            firstWrong = judged.line + (judged.hint.empty() ? "" : "; hint: " + judged.hint);
        }
        fill = std::max(fill, judged.fill);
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
        const size_t size = request.bytes.size();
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

// Converts every request, handing back the bytes after each as soon as they are there, so
// that a crash shows which picture it came on.
static void convertAll(Conversion convert, const std::vector<Request>& requests,
                       const HandBack& handBack) {
    for (const Request& request : requests) {
        IplImage* image =
            cvCreateImage(cvSize(request.width, request.height), IPL_DEPTH_8U, request.channels);
        std::memcpy(image->imageData, request.bytes.data(), request.bytes.size());
        for (int time = 0; time < request.times; ++time) {
            convert(image);
        }
        handBack(reinterpret_cast<const unsigned char*>(image->imageData),
                 size_t(image->imageSize));
        cvReleaseImage(&image);
    }
}

int checkConversion(Conversion convert, std::FILE* out) {
    const std::vector<Request> requests = checkRequests();
    std::fflush(out);
    const ApartRun run =
        runApart([&](const HandBack& handBack) { convertAll(convert, requests, handBack); });
    std::vector<Bytes> results;
    size_t complete = 0;
    Judgement judgement;
    if (cutResults(run.results, requests, results, complete)) {
        judgement = judgeConversion(results);
    } else {
        const std::string how =
            run.signal != 0 ? signalName(run.signal) : "exit status " + std::to_string(run.status);
        judgement = Judgement{0, checkedPictures(), "", "crashed",
                              complete < requests.size()
                                  ? crashDetail(how, requests[complete], run.errorsTail)
                                  : "handed back more bytes than the pictures hold"};
    }
    std::fputs(judgement.text.c_str(), out);
    std::fprintf(out, "verdict: %s: %s\n", judgement.verdict.c_str(), judgement.reason.c_str());
    return judgement.verdict == "ok" ? 0 : 1;
}
