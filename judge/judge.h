// The judge: pictures in, verdict words out. It runs a conversion on a table of small pictures
// and says, for each, "ok" or which byte came out wrong, in rows, columns and colours, with a
// hint at the kind of mistake (mistakes.h). The right result comes from the oracle (oracle.h),
// which the project's tests use too; the demo card is drawn here as well (test_card.h).
//
// It knows no sandbox and no front: it uses OpenCV, and the platform layer only to run a
// conversion apart from this process.
//
// The check is split so that the conversion can run somewhere else than the verdict is made
// (the class check runs a student's conversion in a sandbox): checkRequests() lists every
// conversion the check needs, and judgeConversion() makes the verdict from the bytes they gave.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "claims.h"
#include "drawing.h"
#include "guarded.h"
#include "runs.h"

using Bytes = std::vector<unsigned char>;

// The guard bytes on either side of every record the check hands over (guarded.h).
inline constexpr int guardBytes = 1024;

// One conversion the check asks for: the region of a picture record (rows widthStep bytes
// apart, fill bytes included) between its guard bytes, converted `times` times in a row.
// `picture` and `kind` as in RequestHeader (guarded.h).
struct Request {
    int width, height, channels, widthStep, times, picture;
    RequestKind kind;
    Bytes bytes; // guardBytes, the record, guardBytes; empty for the photo (runs.h)
};

// The request as the converting side takes it.
RequestHeader headerOf(const Request& request);
std::vector<Asked> askedOf(const std::vector<Request>& requests);

// What a conversion hands back for a request (runs.h).
size_t resultSize(const Request& request);

// How many pictures the check judges: the small ones, the demo card and the photo.
int checkedPictures();

// The label of the check's picture at `picture` ("4 x 2, three channels"), 0 the first.
std::string pictureLabel(int picture);

// Every conversion the check needs, always the same list in the same order: six for each
// small picture, the demo card, converted once to be shown, and last the photo, 4001 x 3000.
const std::vector<Request>& checkRequests();

// The demo card's record after its conversion, cut from the runs' results; empty when there is
// none.
Bytes cardAfter(const std::vector<RunDone>& runs);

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

// Judges what the runs of checkRequests() handed back (runs.h): the pictures in order as
// judgeConversion() does, each small picture again after others and alone, the photo, and the
// crashes. A run missing or cut short counts against the conversion.
Judgement judgeRuns(const std::vector<RunDone>& runs);

// Judges `results`, which holds the result of checkRequests()[i] at [i], as one process
// converting them in order gave them; the photo is judged only where judgeRuns() has it. A result
// of the wrong length counts as wrong. Only pixel bytes count: the fill bytes at the ends of the
// rows belong to no pixel, and glDrawPixels skips them. Whatever the conversion wrote outside its
// picture, or into memory of its own past its end, makes that picture wrong. The results may stop
// early at a picture whose conversion damaged memory of its own, whose report says so.
Judgement judgeConversion(const std::vector<Bytes>& results);

// Why a run of the conversions ended early, for one line: `how` it ended ("SIGSEGV", "exit
// status 1"), the picture it was converting, and the last lines it wrote to standard error
// (at most 3 lines and 300 characters of `errors`).
std::string crashDetail(const std::string& how, const Request& dyingOn, const std::string& errors);

// Runs `convert` on every picture here, apart from this process where the platform can, and
// prints the verdict's lines to `out`, ending with "verdict: " and the class check's line.
// Returns 0 when `convert` gets every picture right, 1 otherwise.
int checkConversion(Conversion convert, std::FILE* out);
