// The byte map of a small picture: where each byte of its result came from, read off the
// probes (pictures.h), and where it should have come from; and a byte's place, told as a student
// looks for it.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/types_c.h>

#include "mistakes.h"

struct Picture; // pictures.h

// One picture's byte map: for every byte of its record, the index of the byte it came from (an
// index outside the record, or notFromThePicture, for bytes from elsewhere), as found and as
// it should be.
// A byte that held the same value in every probe came from no byte at all: from memory that
// nothing wrote where the value is the one the guarded malloc fills its blocks with (guarded.h),
// else the conversion wrote that value itself (writtenSource(value)).
inline constexpr long notFromThePicture = -(1L << 30);
inline constexpr long unwrittenSource = notFromThePicture + 1;
inline constexpr long writtenSource(int value) {
    return notFromThePicture + 2 + value;
}
inline constexpr bool isWrittenSource(long source) {
    return source >= writtenSource(0) && source <= writtenSource(255);
}
inline constexpr bool fromNoByte(long source) {
    return source >= notFromThePicture && source <= writtenSource(255);
}
struct SourceMap {
    int picture;
    Shape shape;
    std::vector<long> found, right;
};

// Where each byte of a result came from, as an index into the picture's bytes: negative, or
// past the picture's size, for its guard bytes; notFromThePicture for a byte from elsewhere.
// `low`, `high` and `check` are the records after the three probes, of a picture of
// `pictureSize` bytes in rows `widthStep` apart (which gives its guard bytes, requests.h).
std::vector<long> sourcesOf(const Bytes& low, const Bytes& high, const Bytes& check,
                            long pictureSize, int widthStep);

// The same for the student's conversion: `converted` points at the picture's six results.
std::vector<long> sourcesAfter(const Bytes* converted, const IplImage* image);

// The same, for the right conversion: the oracle's result on the probes. Fill bytes stay.
std::vector<long> rightSources(const Picture& picture);

// A byte of the picture, told as a student would look for it.
struct Place {
    bool pixel, inside;
    int row, column, channel;
};

Place placeOf(long index, const IplImage* image);

// "1 byte", "12 bytes".
std::string bytesPlural(long count);

// The place of the byte at `index` in words: "row 1, column 0, channel 2 (red)", "the fill
// bytes at the end of row 1", or where outside the picture it lies.
std::string describe(long index, const IplImage* image);
