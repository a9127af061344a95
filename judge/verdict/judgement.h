// The verdict as the fronts take it: each picture's line and hint, the class check's words, the
// kind of mistake, the wrong picture drawn and the claims of the hints; and the verdict of the
// pictures in order (in_order.h), from the bytes a conversion handed back.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "claims.h"
#include "drawing.h"
#include "requests.h"

// One picture's part of the verdict: its label, its line as check-exercise prints it, and the
// hint under it ("" where there is none).
struct PictureLine {
    std::string label, line, hint;
    bool right;
};

// The verdict. `text` holds the lines check-exercise prints: one per picture, a hint line
// under a wrong one, and a note on the fill bytes where they changed. `verdict` and `reason`
// are the class check's words for the same: "ok" and "all pictures right" (with the note), or
// "wrong" and the line of the wrong picture that says most, with "; hint: ..." where there is
// a hint.
struct Judgement {
    int picturesRight, pictures;
    std::string text, verdict, reason;
    // For a wrong verdict, the kind of mistake, in a few words that a class's summary counts:
    // the start of the first wrong picture's hint ("widthStep ignored", "the last row stayed
    // where it was"); "" otherwise.
    std::string kind;
    // For a wrong verdict, the smallest picture that came out wrong, drawn (drawing.h); the
    // text ends with it as a table. Empty where no picture's pixels came from the wrong places.
    cv::Mat drawing;
    PictureTable drawingTable = {}; // the same picture as a table, for a screen reader
    // Every claim of the hints in `text` that came from the byte map (claims.h), and how many
    // pictures' hints came from a model of a known mistake (mistakes.h), from the byte map, or
    // from the general words that say only which kinds of thing went wrong.
    std::vector<Claim> claims;
    int modelHints, byteHints, generalHints;
    // Each picture's line and hint, in the check's order: the text's lines, apart.
    std::vector<PictureLine> lines;
};

// Judges `results`, which holds the result of checkRequests()[i] at [i], as one process
// converting them in order gave them; the photo is judged only where judgeRuns() has it. A result
// of the wrong length counts as wrong. Only pixel bytes count: the fill bytes at the ends of the
// rows belong to no pixel, and glDrawPixels skips them. Whatever the conversion wrote outside its
// picture, or into memory of its own past its end, makes that picture wrong. The results may stop
// early at a picture whose conversion damaged memory of its own, whose report says so.
Judgement judgeConversion(const std::vector<Bytes>& results);
