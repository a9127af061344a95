// The sandbox without namespaces, for root where bubblewrap cannot start (a grading
// platform's container, say). Each run claims a user id of its own, in a range no account
// uses, by a lock on one byte of a file of ours, so that runs of this process and of others
// never share one. The command runs as that user, so that the kernel counts its processes
// (RLIMIT_NPROC) for it alone, and keeps it from everything that user may not touch; and the
// run is ended by a process of that user signalling everything it may signal, which is
// exactly the run's processes, wherever they went (a new session, a daemon).
//
// The command's view: there is no mount namespace, so the inside paths of its arguments are
// turned into paths that reach the same files: a mount's folder as /proc/self/fd/N, a
// descriptor of it that the command inherits (the path through the folders around it is not
// looked up, so they can stay closed to it), and /tmp as the run's private folder. Landlock,
// where the kernel has it, keeps the rest of the file system, TCP and signals out of reach.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "landlock_abi.h"
#include "sandbox_ways.h"

namespace fs = std::filesystem;

// Ids no account has: Debian gives accounts ids below 2^16 and subordinate ids from 100000 up
// in steps of 65536, far below these.
static const uid_t firstId = 0x7e000000;
static const int ids = 65536;
// The run's descriptors of the folders it is given, from this number on.
static const int firstMountFd = 10;
static const int openFiles = 256;
// The private folders, and the file whose bytes are the ids' locks.
static const char* const ownFolder = "/tmp/pairview-sandbox";

// What Landlock can stop, by the version of it that this kernel has, beyond the files.
static const unsigned long long netBindTcp = 1ULL << 0, netConnectTcp = 1ULL << 1;
static const unsigned long long scopeAbstractUnix = 1ULL << 0, scopeSignal = 1ULL << 1;

struct RulesetAttr {
    unsigned long long handledFs, handledNet, scoped;
};

static int landlockVersion() {
    static const int version = [] {
        const long got =
            syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
        return got < 0 ? 0 : int(got);
    }();
    return version;
}

static unsigned long long fsRightsOf(int version) {
    unsigned long long rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if (version >= 2) {
        rights |= LANDLOCK_ACCESS_FS_REFER;
    }
    if (version >= 3) {
        rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    }
    if (version >= 5) {
        rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    }
    return rights;
}

static const unsigned long long readRights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// Allows `rights` beneath `fd` (a folder) or on it (a file), as far as they apply to it.
static bool allowBeneath(int ruleset, int fd, unsigned long long rights) {
    struct stat info;
    if (fstat(fd, &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        rights &= LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE |
                  LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE |
                  LANDLOCK_ACCESS_FS_IOCTL_DEV;
    }
    LandlockPathBeneath rule{rights, fd};
    return syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
}

static bool allowPath(int ruleset, const char* path, unsigned long long rights) {
    const int fd = open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT; // what a system does not have needs no rule
    }
    const bool allowed = allowBeneath(ruleset, fd, rights);
    close(fd);
    return allowed;
}

// The run's Landlock rules: read and run the system's programs and libraries, read /proc and
// the folders given, use /dev's harmless devices, and do anything in its own folder. -1 where
// the kernel has no Landlock; noRules where it has, but the rules cannot be made, and the run
// must not start, as sandboxLimitsHeld() says that Landlock holds.
static const int noRules = -2;

static int landlockRules(const std::vector<int>& given, int own) {
    const int version = landlockVersion();
    if (version == 0) {
        return -1;
    }
    const unsigned long long everything = fsRightsOf(version);
    RulesetAttr attr{everything, version >= 4 ? netBindTcp | netConnectTcp : 0,
                     version >= 6 ? scopeAbstractUnix | scopeSignal : 0};
    const size_t size = version >= 6 ? sizeof attr : version >= 4 ? 16 : 8;
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0) {
        return noRules;
    }
    bool made = true;
    for (const char* system :
         {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc/ld.so.cache",
          "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/alternatives", "/proc"}) {
        made = made && allowPath(ruleset, system, readRights);
    }
    for (const char* device :
         {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"}) {
        made = made && allowPath(ruleset, device,
                                 LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                     LANDLOCK_ACCESS_FS_TRUNCATE);
    }
    for (int fd : given) {
        made = made && allowBeneath(ruleset, fd, readRights);
    }
    made = made && allowBeneath(ruleset, own, everything);
    if (!made) {
        close(ruleset);
        return noRules;
    }
    return ruleset;
}

// Our folder, made by root for root, open to others only to pass through; "" if something
// else stands at its name.
static bool ownFolderIsOurs() {
    mkdir(ownFolder, 0711);
    struct stat info;
    if (lstat(ownFolder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0) {
        return false;
    }
    return (info.st_mode & 07777) == 0711 || chmod(ownFolder, 0711) == 0; // whatever the umask
}

struct OwnId {
    uid_t id;
    int lock; // holds the lock on the id's byte while open
};

// An id that no other run holds, of this process or another; the lock goes with the process.
static OwnId claimId() {
    static std::atomic<unsigned> next{unsigned(getpid()) * 7919u};
    const std::string locks = std::string(ownFolder) + "/ids";
    const int fd = open(locks.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return {0, -1};
    }
    for (int tried = 0; tried < ids; ++tried) {
        const unsigned index = next++ % unsigned(ids);
        struct flock byte {};
        byte.l_type = F_WRLCK;
        byte.l_whence = SEEK_SET;
        byte.l_start = off_t(index);
        byte.l_len = 1;
        if (fcntl(fd, F_OFD_SETLK, &byte) == 0) {
            return {firstId + index, fd};
        }
    }
    close(fd);
    return {0, -1};
}

// Whether a process of `id` still runs; a zombie, ended but not yet collected by its parent,
// runs nothing.
static bool anyLeftOf(uid_t id) {
    const std::string ids = "Uid:\t" + std::to_string(id) + "\t";
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream status(entry->path() / "status");
        bool zombie = false;
        for (std::string line; std::getline(status, line);) {
            if (line.compare(0, 6, "State:") == 0) {
                zombie = line.find("Z (zombie)") != std::string::npos;
            } else if (line.compare(0, ids.size(), ids) == 0) {
                if (!zombie) {
                    return true;
                }
                break;
            }
        }
    }
    return false;
}

// Ends every process of `id`: a process of that user signals all it may, which are its
// processes and no other's (the kill of a process group would miss those that left it with
// setsid); again while one runs, as one may have been forking.
static void endEverythingOf(uid_t id) {
    for (int round = 0; round < 1000; ++round) {
        const pid_t killer = fork();
        if (killer == 0) {
            if (setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0) {
                _exit(1);
            }
            kill(-1, SIGKILL);
            _exit(0);
        }
        if (killer > 0) {
            waitpid(killer, nullptr, 0);
        }
        if (!anyLeftOf(id)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// What `id` left in a world-writable folder (and in the world-writable folders in it),
// removed; nothing of it runs any more.
static void removeWhatIsLeft(const std::string& folder, uid_t id, int depth) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        struct stat info;
        const std::string path = entry->path().string();
        if (lstat(path.c_str(), &info) != 0) {
            continue;
        }
        if (info.st_uid == id) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        } else if (depth > 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_IWOTH)) {
            removeWhatIsLeft(path, id, depth - 1);
        }
    }
}

static void removeLeftovers(uid_t id) {
    for (const char* open : {"/tmp", "/var/tmp", "/dev/shm", "/dev/mqueue", "/run/lock"}) {
        removeWhatIsLeft(open, id, 2);
    }
}

// A fresh private folder for `id`, its own, open to none other.
static std::string makePrivateFolder(uid_t id) {
    const std::string folder = std::string(ownFolder) + "/" + std::to_string(id);
    std::error_code error;
    fs::remove_all(folder, error);
    if (mkdir(folder.c_str(), 0700) != 0) {
        return "";
    }
    if (chmod(folder.c_str(), 0700) != 0 || chown(folder.c_str(), id, id) != 0) {
        rmdir(folder.c_str());
        return "";
    }
    return folder;
}

// `arg` with an inside path at its start replaced by the path that reaches it here.
static std::string reachable(const std::string& arg, const std::vector<Mount>& views) {
    for (const Mount& view : views) {
        const std::string& inside = view.inside;
        if (arg.compare(0, inside.size(), inside) == 0 &&
            (arg.size() == inside.size() || arg[inside.size()] == '/')) {
            return view.outside + arg.substr(inside.size());
        }
    }
    return arg;
}

// `fd` moved above the numbers the child moves descriptors to (0 to 3, and the mounts' from
// firstMountFd on), so that none is overwritten before it is moved.
static int clearOfTargets(int fd) {
    if (fd < 0) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, firstMountFd + 90);
    close(fd);
    return moved;
}

// A descriptor of the command's working folder: its private folder (/tmp), or one of the
// folders it is given, by its inside path; -1 for any other.
static int workingFolder(const SandboxJob& job, const std::vector<int>& mounts,
                         const std::string& folder) {
    if (job.workDir.empty() || job.workDir == "/tmp") {
        return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    for (size_t at = 0; at < job.readOnly.size(); ++at) {
        if (job.readOnly[at].inside == job.workDir && mounts[at] >= 0) {
            return fcntl(mounts[at], F_DUPFD_CLOEXEC, 0);
        }
    }
    return -1;
}

struct PlainChild {
    std::vector<char*> argv, env;
    int input = -1, output = -1, errors = -1, results = -1;
    std::vector<int> mounts; // moved to firstMountFd on
    int workDir = -1;
    uid_t id = 0;
    int ruleset = -1;
    long cpuSeconds = 0;
};

// Says why the child could not start, on its standard error, and ends it.
[[noreturn]] static void refuse(const char* why) {
    ssize_t ignored = write(2, why, strlen(why));
    (void)ignored;
    _exit(127);
}

// In the child between fork and exec only calls that are safe there.
[[noreturn]] static void startAsOwnUser(const PlainChild& child) {
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    limitMemory();
    limitTo(RLIMIT_FSIZE, rlim_t(writeLimit));
    limitTo(RLIMIT_CORE, 0);
    limitProcessorTo(rlim_t(child.cpuSeconds));
    limitTo(RLIMIT_NOFILE, openFiles);
    // Counted for the run's user, whose processes are the run's alone.
    limitTo(RLIMIT_NPROC, tasksCounted);
    moveTo(child.input, 0);
    moveTo(child.output, 1);
    moveTo(child.errors, 2);
    moveTo(child.results, 3);
    for (size_t at = 0; at < child.mounts.size(); ++at) {
        moveTo(child.mounts[at], firstMountFd + int(at));
    }
    if (fchdir(child.workDir) != 0) {
        refuse("cannot enter the working folder\n");
    }
    if (setgroups(0, nullptr) != 0 || setresgid(child.id, child.id, child.id) != 0 ||
        setresuid(child.id, child.id, child.id) != 0) {
        refuse("cannot become the run's own user: setuid refused\n");
    }
    if (setuid(0) == 0 || getuid() != child.id || geteuid() != child.id) {
        refuse("the run's user could become root again\n");
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        refuse("cannot forbid new privileges\n");
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL); // after the change of user, which clears it
    if (child.ruleset >= 0 && syscall(SYS_landlock_restrict_self, child.ruleset, 0) != 0) {
        refuse("cannot restrict the run with Landlock\n");
    }
    execve(child.argv[0], child.argv.data(), child.env.data());
    refuse("cannot run the command\n");
}

static void closeEach(const std::vector<int>& fds) {
    for (int fd : fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// Whether the run's user could change what it is given: without a mount of its own, read-only
// is what the permissions say (and Landlock, where there is one).
static bool writableByOthers(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || (info.st_mode & S_IWOTH && !S_ISLNK(info.st_mode))) {
        return true;
    }
    if (!S_ISDIR(info.st_mode)) {
        return false;
    }
    std::error_code error;
    for (fs::recursive_directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error)) {
        if (lstat(entry->path().c_str(), &info) == 0 && (info.st_mode & S_IWOTH) &&
            !S_ISLNK(info.st_mode)) {
            return true;
        }
    }
    return bool(error);
}

// The folders the command is given, each open as a descriptor, and the views that turn their
// inside paths, and /tmp, into paths that reach them.
static std::vector<int> openGiven(const SandboxJob& job, const std::string& folder,
                                  std::vector<Mount>& views) {
    std::vector<int> given;
    views = {{folder, "/tmp"}};
    for (const Mount& mount : job.readOnly) {
        given.push_back(writableByOthers(mount.outside)
                            ? -1
                            : clearOfTargets(open(mount.outside.c_str(), O_RDONLY | O_CLOEXEC)));
        views.push_back({"/proc/self/fd/" + std::to_string(firstMountFd + int(given.size()) - 1),
                         mount.inside});
    }
    return given;
}

// The command, its environment and its descriptors, as the child takes them; the strings
// stay in `args` and `env`.
static PlainChild childOf(const SandboxJob& job, const std::vector<Mount>& views,
                          const std::string& folder, std::vector<std::string>& args,
                          std::vector<std::string>& env) {
    PlainChild child;
    for (const std::string& arg : job.command) {
        args.push_back(reachable(arg, views));
    }
    env = {"PATH=/usr/bin:/bin", "HOME=" + folder, "TMPDIR=" + folder, "LANG=C.UTF-8",
           std::string(arenasName) + "=" + arenasValue};
    for (std::string& arg : args) {
        child.argv.push_back(const_cast<char*>(arg.c_str()));
    }
    child.argv.push_back(nullptr);
    for (std::string& variable : env) {
        child.env.push_back(const_cast<char*>(variable.c_str()));
    }
    child.env.push_back(nullptr);
    child.cpuSeconds = long(job.seconds);
    return child;
}

// Everything of the run's user ended, what it left removed, and its id given back.
static void endRun(const OwnId& own, const std::string& folder, pid_t pid, Watched& watched) {
    endEverythingOf(own.id);
    if (pid > 0 && !watched.ended) {
        waitpid(pid, &watched.status, 0);
    }
    removeLeftovers(own.id);
    std::error_code error;
    fs::remove_all(folder, error);
    close(own.lock);
}

static void setEnding(SandboxRun& run, const Watched& watched) {
    if (watched.timedOut) {
        run.ending = Ending::timedOut;
    } else if (watched.overLimit) {
        // As the kernel ends a process that writes one file past the limit.
        run.ending = Ending::signalled;
        run.code = SIGXFSZ;
    } else {
        run.ending = endingOf(watched.status, run.code, false);
    }
}

SandboxRun runAsOwnUser(const SandboxJob& job) {
    if (!ownFolderIsOurs()) {
        errno = 0;
        return notStarted(std::string("cannot start the sandbox: ") + ownFolder +
                          " is not a folder of root's alone");
    }
    const OwnId own = claimId();
    if (own.lock < 0) {
        return notStarted("cannot start the sandbox: no user id free: ");
    }
    endEverythingOf(own.id); // of a run that ended without ending them
    removeLeftovers(own.id);
    const std::string folder = makePrivateFolder(own.id);
    int pipes[channels][2];
    if (folder.empty() || !openChannels(pipes)) {
        std::error_code error;
        fs::remove_all(folder, error);
        close(own.lock);
        return notStarted("cannot start the sandbox: ");
    }
    std::vector<Mount> views;
    const std::vector<int> given = openGiven(job, folder, views);
    const int workDir = clearOfTargets(workingFolder(job, given, folder));
    const int ownFd = open(folder.c_str(), O_PATH | O_CLOEXEC);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> args, env;
    PlainChild child = childOf(job, views, folder, args, env);
    child.input = job.input >= 0 ? job.input : null;
    child.output = pipes[outputChannel][1];
    child.errors = pipes[errorsChannel][1];
    child.results = pipes[resultsChannel][1];
    child.mounts = given;
    child.workDir = workDir;
    child.id = own.id;
    const int rules = landlockRules(given, ownFd);
    child.ruleset = rules == noRules ? noRules : clearOfTargets(rules);

    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(long(job.clockSeconds * 1000));
    const bool anyMissing = workDir < 0 || std::find(given.begin(), given.end(), -1) != given.end();
    const pid_t pid = anyMissing || child.ruleset == noRules ? -1 : fork();
    if (pid == 0) {
        startAsOwnUser(child);
    }
    int fds[channels];
    for (int channel = 0; channel < channels; ++channel) {
        close(pipes[channel][1]);
        fds[channel] = pipes[channel][0];
        fcntl(fds[channel], F_SETFL, O_NONBLOCK);
    }
    closeEach(given);
    closeEach({null, child.ruleset, workDir, ownFd});
    SandboxRun run{Ending::exited, 0, false, false, "", "", ""};
    Watched watched{false, false, false, 0};
    if (pid > 0) {
        watched = watchRun(pid, fds, deadline, run, [&] { return folderPast(folder, writeLimit); });
    } else {
        closeEach({fds[0], fds[1], fds[2]});
    }
    endRun(own, folder, pid, watched);
    if (pid < 0) {
        if (anyMissing || child.ruleset == noRules) {
            errno = 0;
            return notStarted(anyMissing ? "a folder the command is given cannot be opened, or "
                                           "every user may write into it"
                                         : "cannot make the run's Landlock rules");
        }
        return notStarted("cannot start the sandbox: ");
    }
    setEnding(run, watched);
    return run;
}

std::string plainProblem() {
    if (geteuid() != 0) {
        return "not root";
    }
    // Under an emulator of several threads a change of user would reach the one thread that
    // asks for it, and leave the emulator's others root.
    const std::string emulated = emulatorForbidsUserNamespaces();
    if (!emulated.empty()) {
        return emulated;
    }
    const SandboxRun run = runAsOwnUser({{"/bin/true"}, {}, "", -1, 10, 10});
    if (run.ending == Ending::exited && run.code == 0) {
        return "";
    }
    return run.output.substr(0, run.output.find('\n'));
}

std::string plainIsolation() {
    const int version = landlockVersion();
    std::string kept =
        "Isolation: bubblewrap cannot start here (no user namespaces, or not installed): each run "
        "as a user of its own "
        "(not root, no new privileges, its own session and private folder), with no mount, "
        "process or network namespace; ";
    if (version == 0) {
        kept += "no Landlock here (the kernel or the container refuses it), so it reads what "
                "every user may read, writes where every user may write (removed after the run) "
                "and can connect out. ";
    } else {
        kept += "Landlock " + std::to_string(version) +
                ": it opens only the system's programs and libraries, /proc, its own files and "
                "folder" +
                (version >= 4 ? ", makes no TCP connection" : ", but can connect out") +
                (version >= 6 ? " and signals nothing outside its run. " : ". ");
    }
    return kept + "Limits: time, files written (16 MiB) and output (16 MiB) for each run; "
                  "memory 512 MiB, used rather than reserved, for each process (what it may "
                  "write, its threads' stacks counted whole); "
                  "64 processes and threads for each run as a whole, counted for its user.";
}
