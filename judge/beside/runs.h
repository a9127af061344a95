// The runs of a check: which conversions go into which fresh process, and what each process
// hands back. A conversion can keep something from one call to the next, or crash on one
// picture and be right on the others; so the pictures are converted
//   - all in order, in one process, as the viewer would meet them one after another,
//     the demo card last;
//   - the photo-sized picture in a process of its own, timed, and where it is slow, timed
//     against the right conversion;
//   - the small pictures once more in the reverse order, in one process;
//   - each small picture alone, in a process of its own, before any other call;
// and where a process ends before its last picture (a signal, an exit, its time), the pictures
// it had not reached go on in a fresh one, until every picture has been tried.
//
// Both checks run the same runs and hand back the same bytes: check_exercise in its own child
// processes, the class check and the page in the sandbox's runner. The verdict is made from
// those bytes outside (judge.h). This file uses nothing but the C++ library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "guarded.h"

// The exit status of the class check's runner where the student's conversion could not be
// loaded (a name it uses that nothing defines, or no convertCvGl of the header's): no picture
// was converted, and the last line of its standard error says what is missing, as a linker
// would.
inline constexpr int notLoadedStatus = 3;

// What a request holds: a small picture's probes, the demo card to be shown, the photo, or a
// small picture's probe converted with its last byte the last of a page (convertAtPageEnd()).
enum RequestKind : int32_t {
    probedPicture = 0,
    shownCard = 1,
    photoPicture = 2,
    pageEndPicture = 3
};

enum class RunKind : int32_t { inOrder, photo, reversed, alone, resumed };

// One request as the runs take it: its header and its region, guard bytes included. The photo's
// region is empty: it is made where it is converted (photoRegion()).
struct Asked {
    RequestHeader header;
    std::vector<unsigned char> region;
};

// One process's conversions and how it ended.
struct RunDone {
    RunKind kind;
    int32_t resumes;               // for a resumed run, the number of the run it goes on from
    std::vector<int32_t> asked;    // the requests it was to convert, in its order
    int32_t complete;              // how many of them it handed back whole
    int32_t signal, status;        // how it ended: by a signal when not 0, else with an exit status
    bool timedOut;                 // ended after its time
    bool onTheClock;               // the time it passed was the clock's, not the processor's
    double processorSeconds;       // the processor time it had, its threads' together
    double rightSeconds;           // for the photo, the right conversion's time on it here, where
                                   // the conversion took longer than tooSlowSeconds; else 0
    std::string results;           // the results of the complete ones, one after another
    std::string errors;            // the last of what it wrote to standard error
    double waitedForProcessor = 0; // how long a busy machine kept it waiting for a processor,
                                   // which no bound on the clock counts (this side only)
};

// The bytes of a request's region: its guard bytes on either side of the record.
size_t regionSize(const RequestHeader& header);

// The bytes a request's conversion hands back: for a picture, its region and a HeapReport. For
// the photo, which is too large to be handed back whole in the time of a check: its guard bytes
// (before, then after) after one call, what that call did (a HeapReport), how long it took (a
// double, in seconds), what a second call did (a HeapReport), a hash of the pixel bytes of every
// row after the first call and after the second (uint64_t each), and the number of the first
// row that differs from the right conversion's, made beside it (an int32_t, -1 for none), with
// that row's pixel bytes as they came out (zeros for none); then where the first call's wrong
// bytes lie, a WrongInRow for every row, and a window of its result around the first wrong
// byte: a WindowPlace and windowRows rows of windowColumns pixels (zeros for none). The hashes
// decide; the rest only says where the wrong bytes are. Where the first call faulted or came
// out wrong, no second call is made: its report is the first's, and its hashes are zeros.
size_t handedBackSize(const RequestHeader& header);

// What is wrong in one row of pixel bytes against the right ones: the first and the last wrong
// byte of the row (-1 where none is), how many are wrong, the channels they are in (bit k for
// channel k), how many of them hold the byte the picture held there before the call, and
// whether every one of them holds the same value (`value`). A picture too large to be handed
// back is told by these, a row at a time, so that its wrong bytes can be located outside.
struct WrongInRow {
    int32_t first, last, count, stayed;
    uint8_t channels, oneValue, value, unused;
};
WrongInRow wrongInRow(const unsigned char* found, const unsigned char* right,
                      const unsigned char* before, size_t rowBytes, int channels);
bool operator==(const WrongInRow& one, const WrongInRow& other);

// The window of a result handed back around its first wrong byte, as the drawing of a wrong
// picture shows it (at most 8 columns): its first row and column, the first wrong byte's row
// second from the top and its column third from the left, where the picture's edges allow.
inline constexpr int windowRows = 6, windowColumns = 8;
struct WindowPlace {
    int32_t top, left;
};
WindowPlace windowAround(int row, int column, int width, int height);

// The photo's region for `header`: its guard bytes, its pixels, bytes that differ from their
// neighbours, and its fill bytes; and of it, the `size` bytes from `from` on, into `into`.
std::vector<unsigned char> photoRegion(const RequestHeader& header);
void photoBytes(const RequestHeader& header, size_t from, size_t size, unsigned char* into);

// A hash of the `size` bytes at `row`; of the pixel bytes of each row of the record at `record`.
uint64_t rowHash(const unsigned char* row, size_t size);
std::vector<uint64_t> rowHashes(const unsigned char* record, const RequestHeader& header);

// The runs before any has ended: in order, the photo, reversed, each alone.
std::vector<RunDone> plannedRuns(const std::vector<RequestHeader>& headers);

// The run that goes on from `ended` where it crashed: the requests of the pictures after the
// one it crashed on. Empty `asked` where nothing is left, or where it ended itself at a fault
// of its memory, after which nothing more of that run is tried.
RunDone resumedRun(const RunDone& ended, int32_t number, const std::vector<RequestHeader>& headers);

// Whether `run` stopped short of its last request.
bool stoppedShort(const RunDone& run);

// A run as it is handed back, a piece at a time, and taken apart again; false for bytes that
// are no runs.
void handBackRun(const RunDone& run,
                 const std::function<void(const unsigned char*, size_t)>& handBack);
bool decodedRuns(const std::string& bytes, std::vector<RunDone>& runs);

// How long the conversion of the photo may take: more than this many times the right
// conversion's time, and more than tooSlowSeconds, is too slow.
inline constexpr double tooSlowTimes = 20, tooSlowSeconds = 1;
// The time a run has is processor time, its threads' together, which a busy machine hardly
// stretches: each run of the small pictures has runSecondsEach, the photo's photoRunSeconds, and
// a run starts only where its time fits in what is left of runsSeconds, so that the runs end
// within the sandbox's time. A run that waits rather than computes (asleep, or for a lock or a
// thread that never comes) is ended once clockTimes as long has passed on the clock, and the
// runs together have clockTimes as long too.
inline constexpr double runSecondsEach = 2, runsSeconds = 8, clockTimes = 4;
// The photo's run has this long, which is past the bound of too slow wherever the right
// conversion takes less than photoRunSeconds / tooSlowTimes.
inline constexpr double photoRunSeconds = 3;
