// How a conversion's map of where each byte came from differs from the right one, told in a
// student's words: for the mistakes that no model (mistakes.h) matches. It says where the wrong
// bytes are (which rows, columns or channels, and the rows of each picture where they differ
// from one to the next), what happened there (they stayed, came from a row off by one, from
// another pixel, in another order of channels, from memory nothing wrote, as a value of the
// conversion's own), on which pictures it shows when it shows on some and not on others (and
// that the others are right), and what to change, in the names of the code. Where the map shows
// no such pattern it says nothing, rather than something false. Here too are the general words
// on a map that neither a model of a mistake nor such a pattern explains.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/types_c.h>

#include "claims.h"

// The hint for each picture whose pixel bytes came from the wrong places, with the claims it
// makes; "" for the others and where nothing true and useful can be said. A hint that names a
// cause (claims.h) comes first. One mistake seen on several pictures gets one hint on each of
// them, which names the pictures it shows on. Every claim of a hint holds on its picture's map.
//
// `others` are the pictures judged by their bytes alone (the demo card, the photo): where a
// hint names the pictures a mistake shows on by what they share, that must hold of them too.
struct JudgedWithoutMap {
    int picture; // numbered as pictureOfRequest() numbers them
    Shape shape;
    bool wrong;
};
std::vector<Diagnosed> diagnosedHints(const std::vector<SourceMap>& maps,
                                      const std::vector<JudgedWithoutMap>& others = {});

// The kinds of mistake the sources of the pixel bytes show, in words, each with the claim it
// makes: for a mistake that no model matches and that the map says nothing more of. A kind is
// said only where its claim holds on the map.
Diagnosed hintsFor(const SourceMap& map, const IplImage* image, bool ownInverse);
