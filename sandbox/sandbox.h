// Runs one command in a sandbox, with the same limits for every command. It knows nothing of
// the exercise, and uses nothing of this project's. There are two ways, chosen once, at the
// first call (sandbox_ways.h):
//
// bubblewrap, wherever it starts. The command sees the system's programs and libraries
// read-only, the folders it is given read-only, and an empty /tmp of its own, which is its
// working folder unless it is given another. Nothing else: no network, no home folder, an
// empty environment. It runs as an unprivileged user in its own session and process
// namespace, so it can neither type into a terminal nor signal a process outside, and
// everything it started is ended with it.
//
// A user of its own, where bubblewrap cannot start (no user namespaces, as in many
// containers) and this process is root. The command runs as a user id of the run's own, never
// root, with no supplementary groups, no way to gain a privilege (no_new_privs: setuid
// programs and sudo give nothing), in its own session, with an empty environment. Its working
// folder (/tmp above) is a private folder that it owns; the folders it is given are reached
// through descriptors that it inherits, so the folders around them need not be open to it;
// but their own permissions count, as for a user who owns nothing (a program it is given to
// run must be readable and executable by all), and what every user may write into is refused.
// Everything else of the file system is as its permissions say for a user who owns nothing:
// where the kernel has Landlock, only the system's programs and libraries, /dev's null, zero,
// full and random devices, /proc, its own folders and its working folder can be opened, and
// it can neither make TCP connections nor signal a process outside its run (as far as this
// kernel's Landlock reaches: sandboxLimitsHeld() says). Without a network namespace it can
// reach whatever Landlock does not stop. Everything its user runs is ended with the run, and
// whatever it left in the world-writable folders (/tmp, /var/tmp, /dev/shm) is removed.
//
// In either way, an argument of the command that is an inside path (a mount's `inside`, or
// /tmp), or begins with one and a slash, reaches the same file or folder: the command must
// name them there, not in the files it reads.
//
// The limits, for the command and all it starts together where the machine can count them so
// (sandboxLimitsHeld() says how they hold here):
//   memory               512 MiB: the memory used, never the address space only reserved (an
//                        arena of malloc's for each thread, the guard pages), so that whether a
//                        program of many threads fits does not depend on how its threads
//                        happen to run. For the command as a whole where a cgroup counts it
//                        (the pages written), and for each process in any way as the memory
//                        it may write (RLIMIT_DATA: what it allocated, written or not), which
//                        counts the stacks of its threads whole as each starts: a program of
//                        64 threads gives them stacks smaller than glibc's default (the stack
//                        limit, 8 MiB; 512 MiB for 64). Each process's address space is bounded
//                        at 2 GiB, for shared mappings, which the limit on what it may write
//                        leaves out; malloc keeps one arena (MALLOC_ARENA_MAX=1), so that what
//                        a process reserves does not grow with the cores.
//   processes, threads   64 at once, counted up to twice that: the kernel counts a thread until
//                        it has released it, a moment after the thread that waits for it woke
//   files written        16 MiB in /tmp, none elsewhere (as a user of its own: 16 MiB a file,
//                        its folder counted as it runs, and without Landlock, 16 MiB a file
//                        where every user may write)
//   output               16 MiB on standard output and error, and 64 MiB on descriptor 3
//   time                 the job's seconds of processor time, for each process (RLIMIT_CPU:
//                        SIGXCPU, and SIGKILL a second later), which a busy machine hardly
//                        stretches; and its clockSeconds on the clock, for the job as a whole,
//                        which end one that waits (asleep, or for a pipe that nobody reads)
#pragma once

#include <string>
#include <vector>

struct Mount {
    std::string outside, inside;
};

struct SandboxJob {
    std::vector<std::string> command; // run inside; the first is a path inside (see above)
    std::vector<Mount> readOnly;      // shown inside, read-only
    std::string workDir;              // inside; "" for /tmp
    int input;                        // descriptor to read standard input from; -1 for none
    double seconds;                   // processor time, for each process
    double clockSeconds;              // on the clock, for the whole job
};

enum class Ending {
    exited,     // `code` is the exit status
    signalled,  // `code` is the signal
    timedOut,   // ended by the sandbox after the job's clockSeconds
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

// "" when a sandbox can be started here, in either way; otherwise one line that says why
// bubblewrap cannot start and what to do.
std::string sandboxProblem();

// "" unless user namespaces cannot be made here because every process has a thread of an
// emulator's beside its own (as under qemu-user); then one line that says so.
std::string emulatorForbidsUserNamespaces();

// One line that says which way isolates the runs here, what it keeps from them, and which
// limits hold, and how.
std::string sandboxLimitsHeld();

// Runs `job` to its end or its time limit. Safe to call from several threads at once.
SandboxRun runSandboxed(const SandboxJob& job);
