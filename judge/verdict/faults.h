// The faults a conversion makes beyond the pixels it should move, each told in a line and a
// hint: the picture's header changed, memory of its own damaged (guarded.h), bytes written into
// the guard bytes around the picture, which say whether a row loop or a column loop went too far.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/types_c.h>

#include "pictures.h"

// The loop bound that explains every write outside the pictures, where one does: a row loop
// one row too far writes a whole row past the last row of every picture, and nothing else
// outside; a column loop `pixels` too far writes exactly so many pixels past the end of the last
// row of every picture whose fill bytes do not hold them. Neither where any picture's writes do
// not fit.
struct OutsideCause {
    bool rowLoop;
    int columnPixels; // 0 for none
    // Where no loop explains them, what the pictures with padded rows show of the writes past
    // the end of every row (pastEveryRowEnd()), for the words of those without: "" for nothing.
    std::string pastRowEnds = "";
};

// Words on the writes past the end of the rows' pixels, where the pictures with padded rows
// among `rowEnds` (each picture's fillWrittenAfterRows(), of the shape of `images`) had the
// fill bytes right after the pixels of most of their rows written: how many rows, and how many
// bytes at most; "" where fewer than half had, or none has padding.
std::string pastEveryRowEnd(const std::vector<std::vector<long>>& rowEnds,
                            const std::vector<const IplImage*>& images);

// The cause that fits the writes outside of every picture in `converted` (each `count` results
// of the picture of the shape of `images`, at the same place); none where a picture has none.
OutsideCause outsideCause(const std::vector<const Converted*>& converted, size_t count,
                          const std::vector<const IplImage*>& images);

// `cause` where the writes outside of one more picture fit it too, else none.
OutsideCause alsoFitting(const OutsideCause& cause, const Converted* converted, size_t count,
                         const IplImage* image);

// Whether the conversions of a picture changed its header, wrote outside it or damaged memory
// of their own, and if so the line and hint that say where. `converted` holds `count` results
// of one picture of the shape of `image`; `cause`, what explains the writes outside of every
// picture (outsideCause()): where nothing does, the words say where the writes lie, and no cause.
// `rowEnds`, where known, holds for each row how many of the fill bytes right after its pixels
// a call wrote (fillWrittenAfterRows()).
bool faultOf(const Converted* converted, size_t count, const IplImage* image,
             const OutsideCause& cause, std::string& line, std::string& hint,
             const std::vector<long>& rowEnds = {});

// For each row of `image`, how many of the fill bytes right after its pixels differ, in any of
// `results`, from what that call was handed (`handed`, records of the same shape).
std::vector<long> fillWrittenAfterRows(const std::vector<const Bytes*>& results,
                                       const std::vector<const Bytes*>& handed,
                                       const IplImage* image);

// The cells past the edges of `image` that the guard bytes at `written` belong to, as the line
// of faultOf() tells them: a row loop's writes in the rows beyond, a column loop's at the ends
// of the first or last row; as (row, column), for drawing.h.
std::vector<std::pair<int, int>> cellsWritten(const std::vector<long>& written,
                                              const IplImage* image);
