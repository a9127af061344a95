// The byte map of a small picture, and a byte's place in words (bytemap.h).
#include "bytemap.h"

#include <opencv2/core/core_c.h>

#include "oracle.h"
#include "pictures.h"

// The low and high probes spell out a 16-bit index for each byte, and the check probe confirms it.
// Indexes from 65536 up can't be told apart this way, so the picture and its guard bytes must stay
// below that. The three records must be equally long, as `low` alone sets the count.
std::vector<long> sourcesOf(const Bytes& low, const Bytes& high, const Bytes& check,
                            long pictureSize, int widthStep) {
    std::vector<long> sources(low.size());
    const long guard = guardBytesFor(widthStep);
    for (size_t b = 0; b < sources.size(); ++b) {
        // The index counts from the first guard byte, so the guard is taken off below: with a
        // guard of 64, low 70 and high 0 give 70, which is byte 6 of the picture, and low 60 gives
        // -4, in the guard before it.
        const long index = long(low[b]) | long(high[b]) << 8;
        const bool fromRegion =
            index < pictureSize + 2 * guard && check[b] == probeByte(index, checkByte);
        const bool sameInEvery = low[b] == high[b] && high[b] == check[b];
        // A confirmed index wins over equal values: a byte that reads 1 in all three probes spells
        // 257, and counts as written by the conversion only if the check refutes that index.
        sources[b] = fromRegion                ? index - guard
                     : !sameInEvery            ? notFromThePicture
                     : low[b] == unwrittenByte ? unwrittenSource
                                               : writtenSource(low[b]);
    }
    return sources;
}

std::vector<long> sourcesAfter(const Bytes* converted, const IplImage* image) {
    return sourcesOf(converted[lowProbe], converted[highProbe], converted[checkProbe],
                     image->imageSize, image->widthStep);
}

std::vector<long> rightSources(const Picture& picture) {
    IplImage* probe = recordOf(picture);
    std::vector<long> sources(size_t(probe->imageSize));
    // Each byte starts as its own source, which is what the fill bytes keep, since the loops below
    // reach only pixel bytes.
    for (size_t b = 0; b < sources.size(); ++b) {
        sources[b] = long(b);
    }
    // The low part must come first: it replaces the starting index, and the high part is then
    // added to it.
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

Place placeOf(long index, const IplImage* image) {
    Place place{false, index >= 0 && index < image->imageSize, 0, 0, 0};
    if (!place.inside) {
        return place;
    }
    place.row = int(index / image->widthStep);
    const int inRow = int(index % image->widthStep);
    // In rows of 8 bytes with two 3-channel pixels, byte 14 is row 1, offset 6: a fill byte, whose
    // column and channel mean nothing.
    place.pixel = inRow < image->width * image->nChannels;
    place.column = inRow / image->nChannels;
    place.channel = inRow % image->nChannels;
    return place;
}

std::string bytesPlural(long count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Where a byte outside the picture is: in the guard bytes, so many bytes past its end or before
// its start; or else in memory of the conversion's own.
static std::string outsidePlace(long index, const IplImage* image) {
    // The special sources are large negative numbers, so they must be tested before the last line
    // would count them as bytes before the start.
    if (index == unwrittenSource) {
        return "memory that nothing wrote";
    }
    if (isWrittenSource(index)) {
        return "no byte of the picture: " + std::to_string(index - writtenSource(0)) +
               " whatever the picture held, a value of the conversion's own";
    }
    if (index == notFromThePicture) {
        return "no byte of the picture nor of the memory around it";
    }
    if (index >= image->imageSize) {
        const long past = index - image->imageSize;
        return past == 0 ? "just past the end of the picture"
                         : bytesPlural(past) + " past the end of the picture";
    }
    return bytesPlural(-index) + " before the start of the picture";
}

std::string describe(long index, const IplImage* image) {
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
    // `colours` has only three entries, so other channel counts must not index it.
    if (channels == 3) {
        text += std::string(" (") + colours[place.channel] + ")";
    }
    return text;
}
