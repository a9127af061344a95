// The exercise's self-check: runs a conversion on a table of small pictures and says, for
// each, "ok" or which byte came out wrong, in rows, columns and colours, with a hint at the
// kind of mistake. The right result comes from the oracle (oracle.h), which the project's
// tests use too.
//
// The check is split so that the conversion can run somewhere else than the verdict is made
// (the class check runs a student's conversion in a sandbox): checkRequests() lists every
// conversion the check needs, and judgeConversion() makes the verdict from the bytes they gave.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core/types_c.h>

using Conversion = void (*)(IplImage* image);
using Bytes = std::vector<unsigned char>;

// One conversion the check asks for: the bytes of a picture record (rows widthStep bytes
// apart, fill bytes included), converted `times` times in a row.
struct Request {
    int width, height, channels, widthStep, times;
    Bytes bytes;
};

// How many pictures the check tries.
int checkedPictures();

// Every conversion the check needs, always the same list in the same order.
std::vector<Request> checkRequests();

// The verdict. `text` holds the lines check-exercise prints: one per picture, and a hint line
// under a wrong one. `firstWrong` is the first wrong picture's line, with "; hint: ..." when
// there is a hint, or "" when every picture is right.
struct Judgement {
    int picturesRight, pictures;
    std::string text, firstWrong;
};

// Judges `results`, which holds the bytes of checkRequests()[i] after the conversion at [i].
// A result of the wrong length counts as wrong.
Judgement judgeConversion(const std::vector<Bytes>& results);

// Runs `convert` on every picture here and prints the verdict's lines to `out`.
// Returns 0 when `convert` gets every picture right, 1 otherwise.
int checkConversion(Conversion convert, std::FILE* out);
