// The two ways of running a job behind sandbox.h, and what they share. Only the sandbox's own
// files include this.
//   sandbox_bwrap.cpp  bubblewrap: namespaces of the run's own (needs user namespaces)
//   sandbox_plain.cpp  a user of the run's own, for root where bubblewrap cannot start
// sandbox.cpp chooses one, once, and holds what both use: the pipes, the bounds on what a run
// hands back, and the watch over a run to its end or its time.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>

#include "sandbox.h"

using Clock = std::chrono::steady_clock;

inline constexpr long mebibyte = 1024L * 1024L;
// The memory a run may use: what it writes, counted for the run as a whole where a cgroup can
// be had, and for each process as what it may write (limitMemory()).
inline constexpr long memoryLimit = 512 * mebibyte;
inline constexpr long writeLimit = 16 * mebibyte;
inline constexpr long outputLimit = 16 * mebibyte;
// A photo-sized picture comes back through descriptor 3 whole.
inline constexpr long resultsLimit = 64 * mebibyte;
// The processes and threads a command may run at once, and what the kernel is told: as many
// again, for threads that have ended. The kernel counts a thread until it has released it, a
// moment after the thread that waits for it has woken: a pool of threads that ends, and the
// next that starts at once, would otherwise find now and then some of the old ones counted.
inline constexpr int processLimit = 64;
inline constexpr int tasksCounted = 2 * processLimit;

// A bound on the address space of each process far above what a program reserves and never
// writes (its libraries, its threads' stacks and their guard pages, its one arena of malloc's:
// malloc's environment keeps it to one, rather than up to eight for each core), for the memory
// that the limit on what it writes leaves out: mappings shared with another process.
inline constexpr long addressSpaceLimit = 2048 * mebibyte;

// bubblewrap.
std::string bwrapProblem();
std::string bwrapIsolation();
SandboxRun runInBubblewrap(const SandboxJob& job);

// A user of the run's own. plainProblem() is "" where this process is root and can become
// another user.
std::string plainProblem();
std::string plainIsolation();
SandboxRun runAsOwnUser(const SandboxJob& job);

// Standard output, standard error and descriptor 3: a pipe each, both ends close-on-exec.
enum { outputChannel, errorsChannel, resultsChannel, channels };
bool openChannels(int pipes[channels][2]);

// Watches the run of `pid`, reading its channels (`fds`, the read ends, which it closes) into
// `run` within their bounds, to its end or `deadline`. `overLimit`, where given, is asked
// about ten times a second and ends the watch when it says yes. Ends nothing itself: says
// whether the process ended (its status in `status`) or the time ran out.
struct Watched {
    bool ended, timedOut, overLimit;
    int status;
};
Watched watchRun(pid_t pid, int fds[channels], Clock::time_point deadline, SandboxRun& run,
                 const std::function<bool()>& overLimit);

// The ending of a status of waitpid; where `signalInCode`, an exit status above 128 stands for
// the signal that ended the command (as bubblewrap reports it).
Ending endingOf(int status, int& code, bool signalInCode);

SandboxRun notStarted(const std::string& why);

// What every command's environment holds beyond its paths: glibc's malloc keeps one arena for
// all the threads of a process, so that what a process reserves does not grow with the
// machine's cores and the way its threads meet.
inline constexpr const char *arenasName = "MALLOC_ARENA_MAX", *arenasValue = "1";

// Safe between fork and exec.
void limitTo(int resource, rlim_t value);
// Each process may have `seconds` of processor time: then SIGXCPU, which tells a program that
// computes too long from one that crashes, and SIGKILL a second later for one that ignores it.
void limitProcessorTo(rlim_t seconds);
// The memory limits of one process, before it runs the command: what it may write
// (RLIMIT_DATA: its heap and its private mappings that can be written, its threads' stacks
// among them; not the address space it only reserves, such as an arena of malloc's for each
// thread), and the bound on its address space.
void limitMemory();
void moveTo(int fd, int target);

// Whether the files beneath `folder` take more than `most` bytes, or are over 10,000: the
// bound on what a run writes, where no file system of its own can hold it.
bool folderPast(const std::string& folder, long most);
