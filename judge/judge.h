// The judge: pictures in, verdict words out. It runs a conversion on a table of small pictures
// and says, for each, "ok" or which byte came out wrong, in rows, columns and colours, with a
// hint at the kind of mistake (mistakes.h). The right result comes from the oracle (oracle.h),
// which the project's tests use too; the demo card is drawn here as well (test_card.h).
//
// It knows no sandbox and no front: it uses OpenCV, and the platform layer only to run a
// conversion apart from this process.
//
// The check is split so that the conversion can run somewhere else than the verdict is made
// (the class check runs a student's conversion in a sandbox): checkRequests() (requests.h) lists
// every conversion the check needs, and judgeConversion() (judgement.h) makes the verdict from
// the bytes they gave.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "guarded.h"
#include "judgement.h"
#include "requests.h"
#include "runs.h"

// Judges what the runs of checkRequests() handed back (runs.h): the pictures in order as
// judgeConversion() does, each small picture again after others and alone, the photo, and the
// crashes. A run missing or cut short counts against the conversion.
Judgement judgeRuns(const std::vector<RunDone>& runs);

// Why a run of the conversions ended early, for one line: `how` it ended ("SIGSEGV", "exit
// status 1"), the picture it was converting, and the last lines it wrote to standard error
// (at most 3 lines and 300 characters of `errors`).
std::string crashDetail(const std::string& how, const Request& dyingOn, const std::string& errors);

// Runs `convert` on every picture here, apart from this process where the platform can, and
// prints the verdict's lines to `out`, ending with "verdict: " and the class check's line.
// Returns 0 when `convert` gets every picture right, 1 otherwise.
int checkConversion(Conversion convert, std::FILE* out);

// What a program that checks with checkConversion does first in main: where this process was
// started to make one of the check's runs (runApart on Windows starts the program again for
// each), it makes that run with `convert` and ends; otherwise it returns at once.
void makeCheckRunIfAsked(int argc, char** argv, Conversion convert);
