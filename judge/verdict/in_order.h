// The verdict of the pictures in order, as one process converting them one after another gave
// them (judgeConversion(), judgement.h): each small picture judged by its faults (faults.h), its
// byte map (bytemap.h) and its calls in the other runs, with the hint of a modelled mistake
// (mistakes.h), of the diagnosis (diagnosis.h) or of the map; then the large pictures
// (large_pictures.h); and the verdict's lines and words made of them all. The verdict of the
// runs (judgeRuns(), judge.cpp) gathers what they handed back and ends here.
#pragma once

#include <string>
#include <vector>

#include "judgement.h"
#include "large_pictures.h"
#include "pictures.h"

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

// Whether `record` holds the right result of small picture `picture` in every pixel byte.
bool rightRecord(int picture, const Bytes& record);

// The verdict of `results`, as judgeConversion() takes them, with what else is known of each
// small picture (`calls`, one for each, in order) and of the demo card and the photo.
Judgement judgeInOrder(const std::vector<Bytes>& results, const std::vector<PictureCalls>& calls,
                       const LargeResults& large);
