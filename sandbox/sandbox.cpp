// The choice of the way, made once, and what both ways share.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "sandbox_ways.h"

static const size_t outputKept = size_t(mebibyte);
static const size_t errorsKept = 64 * 1024;

enum class Way { bubblewrap, ownUser, none };

struct Choice {
    Way way;
    std::string problem; // bubblewrap's, where it cannot start
};

// bubblewrap where it starts; else a user of the run's own where this process is root; else
// none, with bubblewrap's reason.
static const Choice& chosen() {
    static const Choice choice = [] {
        const std::string bwrap = bwrapProblem();
        if (bwrap.empty()) {
            return Choice{Way::bubblewrap, ""};
        }
        if (plainProblem().empty()) {
            return Choice{Way::ownUser, bwrap};
        }
        return Choice{Way::none, bwrap};
    }();
    return choice;
}

std::string sandboxProblem() {
    return chosen().way == Way::none ? chosen().problem : "";
}

std::string sandboxLimitsHeld() {
    switch (chosen().way) {
    case Way::bubblewrap:
        return bwrapIsolation();
    case Way::ownUser:
        return plainIsolation();
    default:
        return "No sandbox: " + chosen().problem + ".";
    }
}

SandboxRun runSandboxed(const SandboxJob& job) {
    switch (chosen().way) {
    case Way::bubblewrap:
        return runInBubblewrap(job);
    case Way::ownUser:
        return runAsOwnUser(job);
    default:
        errno = 0;
        return notStarted("no sandbox: " + chosen().problem);
    }
}

bool openChannels(int pipes[channels][2]) {
    for (int made = 0; made < channels; ++made) {
        if (pipe2(pipes[made], O_CLOEXEC) != 0) {
            for (int undone = 0; undone < made; ++undone) {
                close(pipes[undone][0]);
                close(pipes[undone][1]);
            }
            return false;
        }
    }
    // The results of a photo-sized picture pass through it: a wider pipe takes them in fewer
    // turns. Where the system refuses, the default serves.
    fcntl(pipes[resultsChannel][1], F_SETPIPE_SZ, 1 << 20);
    return true;
}

// Reads what is there from `fd` into `kept` (up to `keep` bytes), counting it in `total`, and
// into `tail` (its last errorsKept bytes) where there is one. Closes it, setting it to -1, at
// its end or past `most` bytes; says whether it was cut off.
static bool drain(int& fd, std::string& kept, size_t keep, long& total, long most,
                  std::string* tail = nullptr) {
    static thread_local char buffer[1 << 20];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return false;
    }
    if (got <= 0) {
        close(fd);
        fd = -1;
        return false;
    }
    if (kept.size() < keep) {
        kept.append(buffer, std::min(size_t(got), keep - kept.size()));
    }
    if (tail != nullptr) {
        tail->append(buffer, size_t(got));
        if (tail->size() > errorsKept) {
            tail->erase(0, tail->size() - errorsKept);
        }
    }
    total += got;
    if (total > most) {
        close(fd); // the writer gets SIGPIPE at its next write
        fd = -1;
        return true;
    }
    return false;
}

Watched watchRun(pid_t pid, int fds[channels], Clock::time_point deadline, SandboxRun& run,
                 const std::function<bool()>& overLimit) {
    Watched watched{false, false, false, 0};
    long outTotal = 0, resultsTotal = 0; // standard output and error count together
    // A process the command started may hold the channels open after the command has ended (a
    // daemon, where no process namespace ends it): once the command has ended, what is in them
    // is read for a moment more, and then the run is over.
    Clock::time_point drainedBy = deadline;
    while (!watched.ended || Clock::now() < drainedBy) {
        if (watched.ended && fds[outputChannel] < 0 && fds[errorsChannel] < 0 &&
            fds[resultsChannel] < 0) {
            break;
        }
        const long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 && !watched.ended) {
            watched.timedOut = true;
            break;
        }
        if (overLimit && overLimit()) {
            watched.overLimit = true;
            break;
        }
        if (fds[outputChannel] < 0 && fds[errorsChannel] < 0 && fds[resultsChannel] < 0) {
            // Every channel closed; the command may still run without them.
            watched.ended = waitpid(pid, &watched.status, WNOHANG) == pid;
            if (!watched.ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5L)));
            }
            continue;
        }
        pollfd polled[channels];
        for (int channel = 0; channel < channels; ++channel) {
            polled[channel] = {fds[channel], POLLIN, 0};
        }
        const int polledReady = poll(polled, channels, int(std::max(1L, std::min(left, 50L))));
        if (polledReady < 0 && errno != EINTR) {
            break;
        }
        if (polledReady == 0 && !watched.ended && waitpid(pid, &watched.status, WNOHANG) == pid) {
            watched.ended = true;
            drainedBy = Clock::now() + std::chrono::milliseconds(200);
        }
        const auto ready = [&](int channel) {
            return fds[channel] >= 0 && (polled[channel].revents & (POLLIN | POLLHUP | POLLERR));
        };
        if (ready(outputChannel)) {
            run.outputCut |=
                drain(fds[outputChannel], run.output, outputKept, outTotal, outputLimit);
        }
        if (ready(errorsChannel)) {
            run.outputCut |= drain(fds[errorsChannel], run.output, outputKept, outTotal,
                                   outputLimit, &run.errors);
        }
        if (ready(resultsChannel)) {
            drain(fds[resultsChannel], run.results, size_t(resultsLimit), resultsTotal,
                  resultsLimit);
        }
    }
    for (int channel = 0; channel < channels; ++channel) {
        if (fds[channel] >= 0) {
            close(fds[channel]);
            fds[channel] = -1;
        }
    }
    return watched;
}

Ending endingOf(int status, int& code, bool signalInCode) {
    if (WIFSIGNALED(status)) {
        code = WTERMSIG(status);
        return Ending::signalled;
    }
    code = WEXITSTATUS(status);
    if (signalInCode && code > 128 && code < 128 + NSIG) {
        code -= 128;
        return Ending::signalled;
    }
    return Ending::exited;
}

SandboxRun notStarted(const std::string& why) {
    return SandboxRun{Ending::notStarted,
                      0,
                      false,
                      false,
                      why + (errno != 0 ? std::string(strerror(errno)) : ""),
                      "",
                      ""};
}

void limitTo(int resource, rlim_t value) {
    const rlimit bound{value, value};
    setrlimit(resource, &bound);
}

void limitProcessorTo(rlim_t seconds) {
    const rlimit bound{seconds, seconds + 1};
    setrlimit(RLIMIT_CPU, &bound);
}

void limitMemory() {
    limitTo(RLIMIT_DATA, rlim_t(memoryLimit));
    limitTo(RLIMIT_AS, rlim_t(addressSpaceLimit));
}

void moveTo(int fd, int target) {
    if (fd == target) {
        fcntl(fd, F_SETFD, 0);
    } else {
        dup2(fd, target);
    }
}

// The bytes the run's files take, as the disk counts them.
bool folderPast(const std::string& folder, long most) {
    long bytes = 0;
    int entries = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(folder, error), end;
         !error && entry != end; entry.increment(error)) {
        struct stat info;
        if (lstat(entry->path().c_str(), &info) == 0) {
            bytes += long(info.st_blocks) * 512;
        }
        if (bytes > most || ++entries > 10000) {
            return true;
        }
    }
    return false;
}
