// Runs one command in a sandbox, with the same limits for every command: the only file that
// knows how (sandbox_bwrap.cpp, with bubblewrap). Another sandbox could stand behind this
// header. It knows nothing of the exercise, and uses nothing of this project's.
//
// Inside, the command sees the system's programs and libraries read-only, the folders it is
// given read-only, and an empty /tmp of its own, which is its working folder unless it is
// given another. Nothing else: no network, no home folder, an empty environment. It runs as
// an unprivileged user in its own session and process namespace, so it can neither type into
// a terminal nor signal a process outside, and everything it started is ended with it.
//
// The limits, for the command and all it starts together where the machine can count them so
// (sandboxLimitsHeld() says how they hold here):
//   memory               512 MiB
//   processes, threads   64
//   files written        16 MiB in /tmp, none elsewhere
//   output               16 MiB on standard output and error, and 64 MiB on descriptor 3
//   time                 the job's seconds, wall clock
#pragma once

#include <string>
#include <vector>

struct Mount {
    std::string outside, inside;
};

struct SandboxJob {
    std::vector<std::string> command; // run inside; the first is a path inside
    std::vector<Mount> readOnly;      // shown inside, read-only
    std::string workDir;              // inside; "" for /tmp
    int input;                        // descriptor to read standard input from; -1 for none
    double seconds;
};

enum class Ending {
    exited,     // `code` is the exit status
    signalled,  // `code` is the signal
    timedOut,   // ended by the sandbox after the job's seconds
    notStarted, // the sandbox could not be started; `output` says why
};

struct SandboxRun {
    Ending ending;
    int code;
    bool memoryLimitReached; // where the machine can tell; otherwise false
    bool outputCut;          // standard output and error passed their limit and were cut off
    std::string output;      // standard output and error together, the first 1 MiB of it
    std::string errors;      // the last 64 KiB of standard error alone
    std::string results;     // what was written to descriptor 3, within its limit
};

// "" when a sandbox can be started here; otherwise one line that says why not and what to do.
std::string sandboxProblem();

// "" unless user namespaces cannot be made here because every process has a thread of an
// emulator's beside its own (as under qemu-user); then one line that says so.
std::string emulatorForbidsUserNamespaces();

// One line that says which limits hold here, and how.
std::string sandboxLimitsHeld();

// Runs `job` to its end or its time limit. Safe to call from several threads at once.
SandboxRun runSandboxed(const SandboxJob& job);
