// The few things the programs do differently from one desktop to another: where the data
// directory is, how the console is cleared, how a key is read from the console, how to tell
// that no window can be opened, and how a file is replaced in one step. One source file for
// each platform carries them out: platform_linux.cpp (a terminal on an X11 desktop) and
// platform_windows.cpp (a Windows console).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Prefix of every data file: the programs are started two directory levels below _Data.
// A file path is this prefix followed by a file name. A macro as well as a string, so that a
// program can write a whole path as one literal.
#if defined(_WIN32)
#define DATA_DIR "..\\..\\_Data\\"
#else
#define DATA_DIR "../../_Data/"
#endif
inline const std::string dataDir = DATA_DIR;

// Clears the console before a menu is printed, only when standard output is a console (a
// terminal); when it is a file or a pipe nothing is written, so that a redirected menu stays
// readable.
void consoleClear();

// Waits for one key press on the console, read without echo and without waiting for Enter,
// and leaves the console as it was. Returns at once when the process has no console to read
// (a script, CI), so that an error path never blocks a process nobody can answer.
void consoleWaitKey();

// Checks, before the first window is made, that windows can be opened: the window libraries
// end the process with an abort and a misleading text when they cannot reach the display.
// Returns "" when the display answers; otherwise the error text to show, which names the
// display (or says that none is set). Always "" where there is always a desktop (Windows).
std::string displayError();

// Writes `bytes` to the file `path` so that the file holds either its earlier content or all
// of `bytes`, whatever happens: a temporary file beside it is written in full, flushed to the
// disk and then moved over it. A new file gets the mode a plain new file gets. Returns false,
// leaving any earlier file whole and no temporary file behind, when that cannot be done.
bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes);

// What a piece of work run apart hands back, a piece at a time.
using HandBack = std::function<void(const unsigned char* bytes, size_t size)>;

// How long a piece of work run apart may take: `processorSeconds` of processor time, all its
// threads' together, which a busy machine hardly stretches; and, for work that waits rather than
// computes (asleep, or for a lock or a thread that never comes), `clockSeconds` on the clock,
// not counting the time a busy machine kept it waiting for a processor (where the system tells
// it, up to 10 times `clockSeconds` more). 0 for no bound.
struct TimeBounds {
    double processorSeconds, clockSeconds;
};

// How a piece of work run apart ended: by `signal` when it is not 0, otherwise with exit
// status `status`, or ended after its time (`timedOut`, with SIGKILL as its signal; `onTheClock`
// where it was the clock's bound that it passed); the processor time it had; how long it was
// kept waiting for a processor, which the clock's bound did not count (`waitedForProcessor`,
// where the system tells it); and everything it handed back, and the last 64 KiB it wrote to
// standard output and error.
struct ApartRun {
    int signal, status;
    bool timedOut, onTheClock;
    double processorSeconds, waitedForProcessor;
    std::string results, errorsTail;
};

// A piece of work run apart: what `task` says, its results handed back through `handBack`.
using ApartWork = std::function<void(const std::string& task, const HandBack& handBack)>;

// Runs `work` on `task` in a process of its own, so that a crash in it ends only that process
// and can be told: on Linux a fork of this one; on Windows, which cannot fork, this same
// program started again with the task, which its main hands to doApartWork (below). What it
// writes to standard output and error is passed on to our standard error as it comes, and kept
// as its errors. The process, and every process it started, is ended once it passes one of
// its `bounds` (the processor time counted is that process's own, its threads' together).
// Where no process can be made, `work` runs in this process, and a crash in it ends the
// program.
ApartRun runApart(const std::string& task, const ApartWork& work, TimeBounds bounds = {0, 0});

// Whether this process was started by runApart to do a piece of work (only where runApart
// starts the program again, Windows). Its main then calls doApartWork and does nothing else.
bool startedForApartWork(int argc, char** argv);

// Does the task this process was started for with `work`, hands its results back to the
// process that started it, and ends this process.
[[noreturn]] void doApartWork(const ApartWork& work);

// Gives the threads that this process starts from now on (those it asks no stack size for) a
// stack of `stackBytes`, and keeps its allocator to one arena for all its threads, where the
// platform lets a program choose these (glibc). Then what a process of many threads reserves
// is known beforehand, whatever the machine's cores and however the threads happen to run.
void keepThreadsSmall(size_t stackBytes);

// The processor time this process has had so far, in seconds, all its threads' together, those
// that have ended too. Unlike the time on a clock, it leaves out the time spent waiting for a
// processor, so a piece of work takes much the same of it however busy the machine is.
double processorSeconds();

// A block of `size` bytes for a picture as large as a photo, and its release. Where the system
// has pages larger than its usual 4 KiB (Linux's transparent huge pages), the block is asked
// for in those: a photo's 36 MB in small pages takes the system some nine thousand steps to
// hand out and as many to take back, more time than most conversions of it. Its bytes are 0.
// nullptr when there is no memory for it.
unsigned char* newPictureBlock(size_t size);
void deletePictureBlock(unsigned char* block, size_t size);

// "SIGSEGV" for a signal's number, or "signal N" where the platform has no name for it.
std::string signalName(int signal);

// Writes `message` to standard error, waits for a console key so that it can be read, and
// ends the process with `status`. The one way the programs give up.
[[noreturn]] inline void exitAfterKey(const char* message, int status) {
    std::fflush(stdout);
    std::fputs(message, stderr);
    consoleWaitKey();
    std::exit(status);
}
