// The exercise's self-check: runs a conversion on a table of small pictures and says, for
// each, "ok" or which byte came out wrong, in rows, columns and colours, with a hint at the
// kind of mistake. The right result comes from the same oracle the project's tests use.
#pragma once

#include <cstdio>

#include <opencv2/core/types_c.h>

using Conversion = void (*)(IplImage* image);

// Prints one line per picture (and a hint line under a wrong one) to `out`.
// Returns 0 when `convert` gets every picture right, 1 otherwise.
int checkConversion(Conversion convert, std::FILE* out);
