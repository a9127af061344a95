// The large pictures, judged by their bytes rather than by a byte map: the demo card against
// the right conversion's record, and the photo, of which a run hands back its guard bytes and
// hashes of its rows (runs.h), against those of the right result made here; and what a large
// picture's hint adds where every small picture is right.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/types_c.h>

#include "claims.h"
#include "faults.h"
#include "pictures.h"

// What became of the fill bytes at the ends of the rows.
enum class Fill { left, moved, written };

// Where the hint came from.
enum class HintFrom { none, model, bytes, general };

// One picture judged: its line, the hint under a wrong one, and what became of its fill bytes.
struct PictureJudged {
    bool right;
    std::string line, hint;
    Fill fill;
    HintFrom from;
    std::vector<Claim> claims; // the hint's
};

// What is known of the demo card and the photo beyond the pictures in order.
struct LargeResults {
    std::string cardMissing, photoMissing;
    const unsigned char* photo; // the photo's result (runs.h), where there is one
    size_t photoSize;
    double rightSeconds;
};

// A picture judged by its bytes alone, against `expected`: what it wrote outside, its header,
// and the first pixel byte that is wrong.
// `cause` explains the writes outside of the small pictures (faults.h).
PictureJudged judgedByBytes(const std::string& label, const Converted& converted,
                            const unsigned char* found, const unsigned char* expected,
                            const IplImage* image, const OutsideCause& cause);

// Whether the fault of `converted` is writes outside its picture, and nothing else: no header
// changed, no memory of its own damaged.
bool wroteOnlyOutside(const Converted& converted);

// For a large picture that came out wrong where every small one is right: says so, and what
// sets it apart from them (its size), naming no cause that its size alone would be guessed from.
void addLargeOnly(PictureJudged& judged, const IplImage* image);

// The photo judged: its bytes after one call, the second call, and its time. `tooSlow` is set
// to the reason where it took too long.
PictureJudged judgePhoto(const LargeResults& large, bool smallRight, const OutsideCause& cause,
                         std::string& tooSlow);

// Whether the photo's pixel bytes came out wrong after one call, by its rows' hashes; `known`
// is left false where there is no result to tell.
bool photoPixelsWrong(const LargeResults& large, bool& known);

// A time as the verdict's words give it: "35 ms", "3 s", "1.25 s".
std::string secondsText(double seconds);
