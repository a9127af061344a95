#include "platform.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

void consoleClear() {
    if (isatty(STDOUT_FILENO)) {
        std::fputs("\033[H\033[2J\033[3J", stdout);
    }
}

static void readOneByte(int tty) {
    char key;
    while (read(tty, &key, 1) < 0 && errno == EINTR) {
    }
}

void consoleWaitKey() {
    // Flush first: the text the user is asked to read must be on the screen before we block.
    std::fflush(stdout);
    std::fflush(stderr);

    // /dev/tty rather than standard input: the key comes from the person at the console even
    // when standard input is redirected.
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        return;
    }
    termios saved;
    if (tcgetattr(tty, &saved) == 0) {
        termios raw = saved;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(tty, TCSANOW, &raw) == 0) {
            readOneByte(tty);
            tcsetattr(tty, TCSANOW, &saved);
        }
    }
    close(tty);
}

std::string displayError() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return "\nError! No display to open the windows on: DISPLAY is not set."
               " Press any key to exit.\n";
    }
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        return std::string("\nError! Cannot open the display '") + name +
               "' for the windows. Press any key to exit.\n";
    }
    XCloseDisplay(display);
    return "";
}

static bool writeAll(int fd, const unsigned char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno != EINTR) {
            return false;
        }
        done += n > 0 ? size_t(n) : 0;
    }
    return true;
}

// mkstemp creates the file readable by its owner alone; give it the mode a plain new file gets.
static mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A name of fixed length, so that it fits wherever the file's own name fits.
static std::string temporaryNameBeside(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    return directory + "/.saving-XXXXXX";
}

bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::string tempName = temporaryNameBeside(path);
    const int fd = mkstemp(tempName.data());
    if (fd < 0) {
        return false;
    }
    const bool written = fchmod(fd, newFileMode()) == 0 &&
                         writeAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (written && closed && rename(tempName.c_str(), path.c_str()) == 0) {
        return true;
    }
    unlink(tempName.c_str());
    return false;
}

static const size_t errorsKept = 64 * 1024;

// Reads what is there from `fd` into `into`, through `buffer`; closes it and sets it to -1 at
// its end. The buffer is the caller's, never a thread_local one: every thread of the process
// would get a copy of that, made and zeroed as it starts, a conversion's threads among them.
static void readSome(int& fd, std::string& into, std::vector<char>& buffer) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
        return;
    }
    if (got <= 0) {
        close(fd);
        fd = -1;
        return;
    }
    into.append(buffer.data(), size_t(got));
}

// Where no process can be made for it, the work runs here.
static ApartRun runHere(const std::string& task, const ApartWork& work) {
    ApartRun run{0, 0, false, false, 0, 0, "", ""};
    const double start = processorSeconds();
    work(task, [&run](const unsigned char* bytes, size_t size) {
        run.results.append(reinterpret_cast<const char*>(bytes), size);
    });
    run.processorSeconds = processorSeconds() - start;
    return run;
}

static double secondsOf(const timespec& time) {
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

static double secondsNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return secondsOf(now);
}

// The processor time of the process whose processor clock is `clock`, so far; 0 where it
// cannot be read.
static double processorSecondsOn(clockid_t clock) {
    timespec used{};
    return clock_gettime(clock, &used) == 0 ? secondsOf(used) : 0;
}

// How long poll may wait for `deadline` (0: for ever); 0 once it has passed.
static int waitBefore(double deadline) {
    if (deadline == 0) {
        return -1;
    }
    const double left = deadline - secondsNow();
    return left <= 0 ? 0 : int(left * 1000) + 1;
}

// The time each thread of process `pid` has waited for a processor so far, in seconds, by
// thread: the second field of its schedstat. Empty where the kernel does not tell.
static std::map<pid_t, double> processorWaitsOf(pid_t pid) {
    std::map<pid_t, double> waits;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) {
        return waits;
    }
    while (const dirent* entry = readdir(folder)) {
        const pid_t thread = pid_t(std::atol(entry->d_name));
        if (thread <= 0) {
            continue;
        }
        FILE* stats = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
        unsigned long long running = 0, waiting = 0;
        if (stats != nullptr && std::fscanf(stats, "%llu %llu", &running, &waiting) == 2) {
            waits[thread] = double(waiting) * 1e-9;
        }
        if (stats != nullptr) {
            std::fclose(stats);
        }
    }
    closedir(folder);
    return waits;
}

// How much longer, since `seen` was taken, the thread of `pid` that waited longest has waited
// for a processor; `seen` is brought up to now. A thread that came since counts its whole wait.
// While any thread of it waits for a processor, the process is kept from running by the
// machine, not waiting of its own accord.
static double longestNewWait(pid_t pid, std::map<pid_t, double>& seen) {
    const std::map<pid_t, double> now = processorWaitsOf(pid);
    double longest = 0;
    for (const auto& [thread, waited] : now) {
        const auto before = seen.find(thread);
        longest = std::max(longest, waited - (before == seen.end() ? 0 : before->second));
    }
    seen = now;
    return longest;
}

// The time this thread has waited for a processor so far, in seconds; 0 where the kernel does
// not tell.
static double ownProcessorWait() {
    FILE* stats = std::fopen("/proc/thread-self/schedstat", "r");
    unsigned long long running = 0, waiting = 0;
    if (stats != nullptr) {
        if (std::fscanf(stats, "%llu %llu", &running, &waiting) != 2) {
            waiting = 0;
        }
        std::fclose(stats);
    }
    return double(waiting) * 1e-9;
}

// Ends the process `pid` and every process of its group, at once.
static void endGroup(pid_t pid) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

ApartRun runApart(const std::string& task, const ApartWork& work, TimeBounds bounds) {
    ApartRun run{0, 0, false, false, 0, 0, "", ""};
    int results[2], errors[2];
    std::fflush(stdout);
    std::fflush(stderr);
    if (pipe2(results, O_CLOEXEC) != 0) {
        return runHere(task, work);
    }
    if (pipe2(errors, O_CLOEXEC) != 0) {
        close(results[0]);
        close(results[1]);
        return runHere(task, work);
    }
    // What is handed back may be as large as a photo: a wider pipe takes it in fewer turns.
    fcntl(results[1], F_SETPIPE_SZ, 1 << 20);
    const double deadline = bounds.clockSeconds > 0 ? secondsNow() + bounds.clockSeconds : 0;
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {results[0], results[1], errors[0], errors[1]}) {
            close(fd);
        }
        return runHere(task, work);
    }
    if (pid == 0) {
        setpgid(0, 0); // a group of its own, so that what it starts ends with it at its time
        close(results[0]);
        close(errors[0]);
        dup2(errors[1], STDERR_FILENO);
        // What it prints goes with its errors, at once: the C++ library before GCC 12 prints
        // its assertions with printf, whose buffer an abort never writes out.
        dup2(errors[1], STDOUT_FILENO);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        const int out = results[1];
        work(task, [out](const unsigned char* bytes, size_t size) { writeAll(out, bytes, size); });
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0); // no exit handlers: they are the parent's to run
    }
    setpgid(pid, pid);
    close(results[1]);
    close(errors[1]);
    // Its processor time is read on its own clock as it runs: a busy machine leaves it waiting
    // for a processor, which the clock on the wall would count against it.
    clockid_t processorClock;
    const bool processorKept =
        bounds.processorSeconds > 0 && clock_getcpuclockid(pid, &processorClock) == 0;
    int resultsFd = results[0], errorsFd = errors[0];
    std::vector<char> buffer(size_t(1) << 20);
    int status = 0;
    rusage usage{};
    bool ended = false;
    double drainedBy = 0; // once it has ended, what it left in the pipes is read until then
    // It is waited for until it has ended, even where it has closed both pipes; once it has
    // ended, until the pipes are drained.
    int closedWait = 1; // ms between asking whether it has ended, once both pipes are closed
    // The clock's bound is for a run that waits of its own accord: the time a busy machine keeps
    // it waiting for a processor moves its deadline on, up to 10 times the bound, looked at every
    // 10 ms at most and once more before the deadline is taken as passed. So does the time it
    // keeps us from one, since a run waits for us to read what it hands back.
    std::map<pid_t, double> waitsSeen;
    double waitedForProcessor = 0, waitsLookedAt = 0, ownWaitSeen = ownProcessorWait();
    const double mostWaitedFor = 10 * bounds.clockSeconds;
    auto lookAtWaits = [&]() {
        waitsLookedAt = secondsNow();
        const double ownWait = ownProcessorWait();
        const double longest = std::max(longestNewWait(pid, waitsSeen), ownWait - ownWaitSeen);
        ownWaitSeen = ownWait;
        waitedForProcessor = std::min(mostWaitedFor, waitedForProcessor + longest);
    };
    auto deadlineNow = [&]() { return deadline == 0 ? 0 : deadline + waitedForProcessor; };
    while (!(ended && ((resultsFd < 0 && errorsFd < 0) || secondsNow() > drainedBy))) {
        if (!ended && processorKept &&
            processorSecondsOn(processorClock) >= bounds.processorSeconds) {
            run.timedOut = true;
            endGroup(pid);
            break;
        }
        // Both pipes close as it ends: it is asked at once, and then ever less often, should it
        // go on without them.
        const bool pipesClosed = resultsFd < 0 && errorsFd < 0;
        if (pipesClosed && wait4(pid, &status, WNOHANG, &usage) == pid) {
            ended = true;
            break;
        }
        pollfd watched[2] = {{resultsFd, POLLIN, 0}, {errorsFd, POLLIN, 0}};
        // A process it started may hold the pipes open after it has ended: once it has, what is
        // in them is read and no more is waited for.
        const int most = pipesClosed ? closedWait : 50;
        closedWait = pipesClosed ? std::min(2 * closedWait, 50) : closedWait;
        if (!ended && deadline != 0 && secondsNow() - waitsLookedAt >= 0.01) {
            lookAtWaits();
        }
        const int wait = waitBefore(deadlineNow());
        const int ready = poll(watched, 2, wait < 0 || wait > most ? most : wait);
        if (ready < 0 && errno != EINTR) {
            endGroup(pid);
            break;
        }
        if (ready == 0 && ended) {
            break;
        }
        if (ready == 0 && !ended && wait4(pid, &status, WNOHANG, &usage) == pid) {
            ended = true;
            drainedBy = secondsNow() + 0.5;
            continue;
        }
        if (waitBefore(deadlineNow()) == 0 && !ended) {
            lookAtWaits();
        }
        if (waitBefore(deadlineNow()) == 0) {
            // Its time on the clock is up, however much it still writes: it and all it started
            // end now, and a process of its group that still holds a pipe open must not keep us
            // waiting.
            run.timedOut = run.onTheClock = true;
            endGroup(pid);
            break;
        }
        if (resultsFd >= 0 && watched[0].revents != 0) {
            readSome(resultsFd, run.results, buffer);
        }
        if (errorsFd >= 0 && watched[1].revents != 0) {
            const size_t before = run.errorsTail.size();
            readSome(errorsFd, run.errorsTail, buffer);
            std::fwrite(run.errorsTail.data() + before, 1, run.errorsTail.size() - before, stderr);
            if (run.errorsTail.size() > errorsKept) {
                run.errorsTail.erase(0, run.errorsTail.size() - errorsKept);
            }
        }
    }
    for (int fd : {resultsFd, errorsFd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (!ended && wait4(pid, &status, 0, &usage) != pid) {
        run.status = 127;
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    } else {
        run.status = WEXITSTATUS(status);
    }
    run.processorSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6 +
                           double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
    run.waitedForProcessor = waitedForProcessor;
    return run;
}

// A fork does the work where runApart was called: the program is never started again for it.
bool startedForApartWork(int, char**) {
    return false;
}

void doApartWork(const ApartWork&) {
    std::abort();
}

void keepThreadsSmall(size_t stackBytes) {
    pthread_attr_t defaults;
    if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_setstacksize(&defaults, stackBytes);
        pthread_setattr_default_np(&defaults);
        pthread_attr_destroy(&defaults);
    }
    mallopt(M_ARENA_MAX, 1);
}

double processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Linux's signal numbers, which are the same on every architecture the project runs on. The
// C library names them only from glibc 2.32 on (sigabbrev_np), which Debian 11 lacks.
static const char* const signalNames[] = {
    nullptr,     "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGTRAP", "SIGABRT", "SIGBUS",
    "SIGFPE",    "SIGKILL", "SIGUSR1",   "SIGSEGV", "SIGUSR2",  "SIGPIPE", "SIGALRM", "SIGTERM",
    "SIGSTKFLT", "SIGCHLD", "SIGCONT",   "SIGSTOP", "SIGTSTP",  "SIGTTIN", "SIGTTOU", "SIGURG",
    "SIGXCPU",   "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGPOLL", "SIGPWR",  "SIGSYS"};

std::string signalName(int signal) {
    const int named = int(sizeof signalNames / sizeof signalNames[0]);
    return signal > 0 && signal < named ? signalNames[signal] : "signal " + std::to_string(signal);
}

// The size of one of the large pages, and the alignment the system gives them only at.
static const uintptr_t largePage = uintptr_t(2) << 20;

unsigned char* newPictureBlock(size_t size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t wanted = (size + page - 1) / page * page, mapped = wanted + largePage;
    void* given = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (given == MAP_FAILED) {
        return nullptr;
    }
    // The block starts on a large page's boundary; the pages around it go back at once.
    const uintptr_t from = uintptr_t(given);
    const uintptr_t start = (from + largePage - 1) / largePage * largePage;
    if (start > from) {
        munmap(given, start - from);
    }
    if (from + mapped > start + wanted) {
        munmap(reinterpret_cast<void*>(start + wanted), from + mapped - (start + wanted));
    }
    void* block = reinterpret_cast<void*>(start);
    madvise(block, wanted, MADV_HUGEPAGE); // a hint: where it is refused, small pages serve
    return static_cast<unsigned char*>(block);
}

void deletePictureBlock(unsigned char* block, size_t size) {
    if (block != nullptr) {
        munmap(block, size);
    }
}
