#include "exercise_check.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core/core_c.h>

#include "oracle.h"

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

// Where each byte of the result came from, as an index into the picture's bytes; -1 where it
// came from outside the picture. `converted` points at the picture's five results.
static std::vector<long> sourcesAfter(const Bytes* converted, const IplImage* image) {
    const Bytes& low = converted[lowProbe];
    const Bytes& high = converted[highProbe];
    const Bytes& check = converted[checkProbe];
    std::vector<long> sources(low.size());
    for (size_t b = 0; b < sources.size(); ++b) {
        const long index = long(low[b]) | long(high[b]) << 8;
        const bool fromPicture =
            index < image->imageSize && check[b] == probeByte(index, checkByte);
        sources[b] = fromPicture ? index : -1;
    }
    return sources;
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

// The kinds of mistake the sources show, in words.
static std::string hintsFor(const std::vector<long>& sources, const IplImage* image,
                            bool ownInverse) {
    const int H = image->height, W = image->width, N = image->nChannels;
    std::set<int> rowOffsets;
    bool channelsReversed = true, columnsMirrored = W > 1, columnsKept = true;
    bool fillOverwritten = false, readsOutside = false, anyFromPixel = false;
    for (size_t b = 0; b < sources.size(); ++b) {
        const Place here = placeOf(long(b), image), from = placeOf(sources[b], image);
        if (!here.pixel) {
            fillOverwritten |= sources[b] != long(b);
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
    if (fillOverwritten) {
        hints.push_back("padding bytes overwritten");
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

// The bytes of each request after `convert` has run on it in this process.
static std::vector<Bytes> convertHere(Conversion convert, const std::vector<Request>& requests) {
    std::vector<Bytes> results;
    for (const Request& request : requests) {
        IplImage* image =
            cvCreateImage(cvSize(request.width, request.height), IPL_DEPTH_8U, request.channels);
        std::memcpy(image->imageData, request.bytes.data(), request.bytes.size());
        for (int time = 0; time < request.times; ++time) {
            convert(image);
        }
        results.push_back(bytesOf(image));
        cvReleaseImage(&image);
    }
    return results;
}

// The first byte at which `found` differs from the right result, in value or in where it came
// from; the length of `found` when there is none.
static size_t firstWrongByte(const Bytes& found, const Bytes& expected,
                             const std::vector<long>& sources, const std::vector<long>& shouldBe) {
    size_t wrong = 0;
    while (wrong < found.size() && found[wrong] == expected[wrong] &&
           sources[wrong] == shouldBe[wrong]) {
        ++wrong;
    }
    return wrong;
}

// Judges one picture from its five results: its line, and a hint line under a wrong one.
static bool judgePicture(const Picture& picture, const Bytes* converted, std::string& text,
                         std::string& firstWrong) {
    IplImage* image = makeRecord(picture.width, picture.height, picture.channels);
    const Bytes loaded = bytesOf(image);
    Bytes expected = loaded;
    const cv::Mat right = expectedConversion(pixelsOf(image));
    for (int row = 0; row < right.rows; ++row) {
        std::memcpy(&expected[size_t(row) * size_t(image->widthStep)], right.ptr(row),
                    right.cols * right.elemSize());
    }

    std::string line = std::string(picture.label) + ": ";
    std::string hints;
    bool isRight = false;
    bool wholeResults = true;
    for (int asked = 0; asked < askedPerPicture; ++asked) {
        wholeResults &= converted[asked].size() == loaded.size();
    }
    if (!wholeResults) {
        line += "wrong: the conversion gave back a picture of another size";
    } else {
        const Bytes& found = converted[once];
        const std::vector<long> sources = sourcesAfter(converted, image);
        const std::vector<long> shouldBe = rightSources(picture);
        const bool ownInverse = converted[twice] == loaded;
        const size_t wrong = firstWrongByte(found, expected, sources, shouldBe);
        isRight = wrong == found.size() && ownInverse;
        const int N = picture.channels;
        if (isRight) {
            line += "ok";
        } else if (wrong == found.size()) {
            line += "wrong: converting twice does not give the picture back";
        } else {
            line += "wrong at " + describe(placeOf(long(wrong), image), N) + ": expected " +
                    std::to_string(expected[wrong]) + ", from " +
                    describe(placeOf(shouldBe[wrong], image), N) + "; found " +
                    std::to_string(found[wrong]) + ", from " +
                    describe(placeOf(sources[wrong], image), N);
        }
        if (!isRight) {
            hints = hintsFor(sources, image, ownInverse);
        }
    }
    text += line + "\n";
    if (!hints.empty()) {
        text += "    hint: " + hints + "\n";
    }
    if (!isRight && firstWrong.empty()) {
        firstWrong = line + (hints.empty() ? "" : "; hint: " + hints);
    }
    cvReleaseImage(&image);
    return isRight;
}

Judgement judgeConversion(const std::vector<Bytes>& results) {
    Judgement judgement{0, 0, "", ""};
    static const Bytes none;
    for (const Picture& picture : pictures) {
        Bytes converted[askedPerPicture];
        for (int asked = 0; asked < askedPerPicture; ++asked) {
            const size_t at = size_t(judgement.pictures) * askedPerPicture + size_t(asked);
            converted[asked] = at < results.size() ? results[at] : none;
        }
        judgement.picturesRight +=
            judgePicture(picture, converted, judgement.text, judgement.firstWrong);
        ++judgement.pictures;
    }
    return judgement;
}

int checkConversion(Conversion convert, std::FILE* out) {
    const Judgement judgement = judgeConversion(convertHere(convert, checkRequests()));
    std::fputs(judgement.text.c_str(), out);
    return judgement.picturesRight == judgement.pictures ? 0 : 1;
}
