// The faults a conversion makes beyond the pixels it should move, each told in a line and a
// hint: the picture's header changed, memory of its own damaged (guarded.h), bytes written into
// the guard bytes around the picture, which say whether a row loop or a column loop went too far.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/types_c.h>

#include "pictures.h"

// Whether the conversions of a picture changed its header, wrote outside it or damaged memory
// of their own, and if so the line and hint that say where. `converted` holds `count` results
// of one picture of the shape of `image`.
bool faultOf(const Converted* converted, size_t count, const IplImage* image, std::string& line,
             std::string& hint);

// The cells past the edges of `image` that the guard bytes at `written` belong to, as the line
// of faultOf() tells them: a row loop's writes in the rows beyond, a column loop's at the ends
// of the first or last row; as (row, column), for drawing.h.
std::vector<std::pair<int, int>> cellsWritten(const std::vector<long>& written,
                                              const IplImage* image);
