// The byte map of a small picture: where each byte of its result came from, read off the
// probes (pictures.h), and where it should have come from; a byte's place, told as a student
// looks for it; and the general words on a map that neither a model of a mistake nor the
// diagnosis (diagnosis.h) explains.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/types_c.h>

#include "claims.h"
#include "pictures.h"

// Where each byte of a result came from, as an index into the picture's bytes: negative, or
// past the picture's size, for its guard bytes; notFromThePicture for a byte from elsewhere.
// `low`, `high` and `check` are the records after the three probes.
std::vector<long> sourcesOf(const Bytes& low, const Bytes& high, const Bytes& check,
                            long pictureSize);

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

// The kinds of mistake the sources of the pixel bytes show, in words, each with the claim it
// makes: for a mistake that no model matches and that the map says nothing more of. A kind is
// said only where its claim holds on the map.
Diagnosed hintsFor(const SourceMap& map, const IplImage* image, bool ownInverse);
