// How a conversion's map of where each byte came from differs from the right one, told in a
// student's words: for the mistakes that no model (mistakes.h) matches. It says where the wrong
// bytes are (which rows, columns or channels), what happened there (they stayed, came from a
// row off by one, from another pixel, in another order of channels), on which pictures it shows
// when it shows on some and not on others, and what to change, in the names of the code. Where
// the map shows no such pattern it says nothing, rather than something false.
#pragma once

#include <string>
#include <vector>

#include "mistakes.h"

// Where a byte came from that is no byte of the picture: its guard bytes, or memory of the
// conversion's own.
inline constexpr long notFromThePicture = -(1L << 30);

// One picture's map: for every byte of its record, the index of the byte it came from (an
// index outside the record, or notFromThePicture, for bytes from elsewhere), as found and as
// it should be.
struct SourceMap {
    Shape shape;
    std::vector<long> found, right;
};

// The hint for each picture whose pixel bytes came from the wrong places, "" for the others
// and where nothing true and useful can be said. One mistake seen on several pictures gets one
// hint on each of them, which names the pictures it shows on.
std::vector<std::string> diagnosedHints(const std::vector<SourceMap>& maps);
