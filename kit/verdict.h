// The verdict of a submission: made from what its sandboxed compile and run handed back, where
// its code cannot reach. The right mapping and the hints are the judge's own (judge.h), so a
// file gets the same verdict from check_exercise and from the kit.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "judge.h"
#include "sandbox.h"

// The limits of the two steps, in processor time for each process; a step that waits rather
// than computes is ended on the clock after clockTimes as long, and the run after twice that:
// its clock holds all of the runs' and as long again for the runner's own start, which a machine
// busy far past its cores stretches too.
inline constexpr double compileSeconds = 20, runSeconds = 10;
inline constexpr double compileClockSeconds = compileSeconds * clockTimes,
                        runClockSeconds = 2 * runSeconds * clockTimes;
static_assert(runSeconds > runsSeconds, "the runner ends its runs within its own time");

// The verdicts, in the order the summary counts them.
inline const std::vector<std::string> verdictNames = {
    "ok", "wrong", "does not compile", "crashed", "too slow", "too much memory", "no submission"};

struct Verdict {
    std::string student;
    std::string verdict;          // one of verdictNames
    std::string reason;           // one line
    std::string compilerMessages; // in full, when it did not compile
    int picturesRight, pictures;
    cv::Mat shown;    // the demo card as the GL window shows it after 'r'; empty when none
    cv::Mat drawing;  // the smallest picture that came out wrong, drawn; empty when none
    std::string kind; // the kind of mistake (judgement.h) for "wrong", else the verdict; "" for ok
    std::string name, id; // the student's name and the platform's id (submissions.h)
    // The compiler's warnings on the student's own file, at most three, where the program it made
    // did not get every picture right.
    std::vector<std::string> warnings;
    PictureTable drawingTable = {}; // the drawing as a table, for a screen reader (drawing.h)
    // Each picture's line and hint where the conversions were judged (judgement.h); else empty.
    std::vector<PictureLine> pictureLines;
};

// A verdict that says no more than its words.
Verdict plainVerdict(const char* verdict, const std::string& reason);

// The compiler's warnings on `shownPath` in `messages`, as they stand, at most three.
std::vector<std::string> ownWarnings(const std::string& messages, const std::string& shownPath);

// The requests as the runner reads them on its standard input.
std::string encodedRequests(const std::vector<Request>& requests);

// The verdict on a compile that did not make a program; "" as the verdict when it did.
Verdict compileVerdict(const SandboxRun& compile);

// The verdict on a run of the runner, asked `requests` (checkRequests()).
Verdict runVerdict(const SandboxRun& run, const std::vector<Request>& requests);

// The demo card as the GL window shows it after 'r' with the right conversion.
cv::Mat rightShown();

// Whether the demo card after 'r' looks as it should, though the verdict may be wrong: the
// mistake shows on the check's smaller pictures only.
bool cardComesOutRight(const Verdict& verdict);

// What a student reads of a verdict, in this order, wherever they read it: the self-check
// page, the class report and the gradebook's feedback all say it in these words.
struct Feedback {
    std::string verdict;
    std::string line;                  // the reason, without its hint and note
    std::string hint, note;            // "" when there is none
    std::string pictures;              // "5 of 7 pictures right."
    std::vector<std::string> warnings; // the compiler's, on the student's file
    std::string card; // a wrong verdict whose demo card comes out right says so; else ""
};
Feedback feedbackOf(const Verdict& verdict);

// The feedback as plain text: a line for each part, the verdict alone on the first, "Hint: ..."
// and "Note: ..." on theirs,
// the warnings one a line under "The compiler warned:"; lines end with "\n", the last without.
std::string feedbackText(const Verdict& verdict);
