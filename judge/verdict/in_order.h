// The verdict of the pictures in order, as one process converting them one after another gave
// them (judgeConversion(), judge.h): each small picture judged by its faults (faults.h), its
// byte map (bytemap.h) and its calls in the other runs, with the hint of a modelled mistake
// (mistakes.h), of the diagnosis (diagnosis.h) or of the map; then the large pictures
// (large_pictures.h); and the verdict's lines and words made of them all. The verdict of the
// runs (judgeRuns(), judge.cpp) gathers what they handed back and ends here.
#pragma once

#include <string>
#include <vector>

#include "claims.h"
#include "judge.h"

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

// The same picture converted in the other runs: after another picture, or first of all.
struct OtherCall {
    std::string after; // the label of the picture converted just before it; "" when first
    Bytes record;      // its record after one call; empty where that run did not reach it
};

// What else is known of a picture: where its results are missing, why (a line's end, such as
// "crashed: SIGSEGV"); and its other calls.
struct PictureCalls {
    std::string missing;
    std::vector<OtherCall> others;
};

// What is known of the demo card and the photo beyond the pictures in order.
struct LargeResults {
    std::string cardMissing, photoMissing;
    const unsigned char* photo; // the photo's result (runs.h), where there is one
    size_t photoSize;
    double rightSeconds;
};

// Whether `record` holds the right result of small picture `picture` in every pixel byte.
bool rightRecord(int picture, const Bytes& record);

// The verdict of `results`, as judgeConversion() takes them, with what else is known of each
// small picture (`calls`, one for each, in order) and of the demo card and the photo.
Judgement judgeInOrder(const std::vector<Bytes>& results, const std::vector<PictureCalls>& calls,
                       const LargeResults& large);
