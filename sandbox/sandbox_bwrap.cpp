// The sandbox, with bubblewrap. bubblewrap makes the namespaces and the view of the file
// system; it sets no limits, so they are set around it: per process with setrlimit, and for
// the sandbox as a whole with a cgroup where the machine lets us make one (a systemd scope, or
// the cgroup file system as root). A cgroup counts the memory that the sandbox's processes
// have written (the pages that back something), never the address space they only reserve. Where
// there is no cgroup, the process limit is set inside the sandbox, with prlimit: since Linux 5.14
// RLIMIT_NPROC counts the processes of a user in each user namespace apart, and every sandbox has a
// user namespace of its own, so the limit holds for each sandbox alone and sandboxes run side by
// side. Set outside, before bubblewrap, it would count every process of the user instead.
#include "sandbox_ways.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

// bubblewrap's own two processes in the sandbox: the one outside that waits, and the one that
// is the sandbox's first process.
static const int sandboxOwnProcesses = 2;

enum class Holder { cgroupV1, systemdScope, userSystemdScope, ownNamespace, perProcessOnly };

static bool runsQuietly(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

static std::string scopeProperty(const char* name, long value) {
    return std::string("--property=") + name + "=" + std::to_string(value);
}

static std::vector<std::string> scopePrefix(bool user) {
    std::vector<std::string> prefix = {"systemd-run"};
    if (user) {
        prefix.push_back("--user");
    }
    for (const char* option : {"--scope", "--quiet", "--collect"}) {
        prefix.push_back(option);
    }
    prefix.push_back(scopeProperty("TasksMax", tasksCounted + sandboxOwnProcesses));
    prefix.push_back(scopeProperty("MemoryMax", memoryLimit));
    prefix.push_back("--property=MemorySwapMax=0");
    prefix.push_back("--");
    return prefix;
}

// The v1 cgroup of this process for `controller`, as a folder, or "" if it has none there.
static std::string ownCgroupV1(const std::string& controller) {
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        if (line.substr(first + 1, second - first - 1) == controller) {
            return "/sys/fs/cgroup/" + controller + line.substr(second + 1);
        }
    }
    return "";
}

static bool canMakeGroupIn(const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    const std::string probe = folder + "/pairview-class-probe-" + std::to_string(getpid());
    if (mkdir(probe.c_str(), 0755) != 0) {
        return false;
    }
    rmdir(probe.c_str());
    return true;
}

static Holder holder() {
    static const Holder chosen = [] {
        const bool root = geteuid() == 0;
        if (root && canMakeGroupIn(ownCgroupV1("pids")) && canMakeGroupIn(ownCgroupV1("memory"))) {
            return Holder::cgroupV1;
        }
        std::vector<std::string> probe = scopePrefix(!root);
        probe.push_back("true");
        if (runsQuietly(probe)) {
            return root ? Holder::systemdScope : Holder::userSystemdScope;
        }
        return root ? Holder::perProcessOnly : Holder::ownNamespace;
    }();
    return chosen;
}

std::string bwrapIsolation() {
    const std::string common =
        "Isolation: bubblewrap, with user, mount, process and network namespaces of each run's "
        "own. Limits: time, files written (16 MiB) and output (16 MiB) for each run; memory 512 "
        "MiB, used rather than reserved, ";
    const std::string perProcess =
        "for each process (what it may write, its threads' stacks counted whole)";
    switch (holder()) {
    case Holder::cgroupV1:
        return common + "for each run as a whole (the pages written) and " + perProcess +
               ", and 64 processes and threads for each run as a whole (cgroup).";
    case Holder::systemdScope:
    case Holder::userSystemdScope:
        return common + "for each run as a whole (the pages written) and " + perProcess +
               ", and 64 processes and threads for each run as a whole (systemd scope).";
    case Holder::ownNamespace:
        return common + perProcess +
               "; 64 processes and threads for each run as a whole, counted in its own user "
               "namespace (no cgroup here).";
    default:
        return common + perProcess +
               "; processes: none beyond the time limit (root without a cgroup).";
    }
}

// Where bubblewrap is: Debian's, or one on the PATH.
static std::string bwrapProgram() {
    if (access("/usr/bin/bwrap", X_OK) == 0) {
        return "/usr/bin/bwrap";
    }
    return "bwrap";
}

// The system's programs and libraries, read-only, laid out as they are outside: merged-/usr
// systems have /bin, /lib and the rest as links into /usr.
static void addSystem(std::vector<std::string>& args) {
    args.insert(args.end(), {"--ro-bind", "/usr", "/usr"});
    for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        struct stat info;
        if (lstat(top, &info) != 0) {
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t length = readlink(top, target, sizeof target - 1);
            if (length > 0) {
                args.insert(args.end(), {"--symlink", std::string(target, size_t(length)), top});
            }
        } else if (S_ISDIR(info.st_mode)) {
            args.insert(args.end(), {"--ro-bind", top, top});
        }
    }
    // What the linker and the loader read to find libraries; Debian reaches some of them (BLAS,
    // LAPACK) through the links in /etc/alternatives.
    for (const char* file :
         {"/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/alternatives"}) {
        args.insert(args.end(), {"--ro-bind-try", file, file});
    }
}

// Whether this bubblewrap can give its /tmp a size (0.5 and later; Debian 11 has 0.4.1).
static bool sizesItsTmpfs() {
    static const bool sizes = [] {
        FILE* help = popen((bwrapProgram() + " --help 2>&1").c_str(), "r");
        if (help == nullptr) {
            return false;
        }
        std::string text;
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, help)) > 0;) {
            text.append(buffer, got);
        }
        pclose(help);
        return text.find("--size") != std::string::npos;
    }();
    return sizes;
}

// The run's /tmp: a file system of its own, as large as the run may write, or, where
// bubblewrap cannot size one, `ownTmp`, a folder outside that the watch over the run measures.
static std::vector<std::string> bwrapArguments(const SandboxJob& job, const std::string& ownTmp) {
    std::vector<std::string> args = {
        bwrapProgram(), "--unshare-all",     "--unshare-user", "--uid",      "65534", "--gid",
        "65534",        "--die-with-parent", "--new-session",  "--cap-drop", "ALL"};
    addSystem(args);
    args.insert(args.end(), {"--proc", "/proc", "--dev", "/dev"});
    if (ownTmp.empty()) {
        args.insert(args.end(), {"--size", std::to_string(writeLimit), "--tmpfs", "/tmp"});
    } else {
        args.insert(args.end(), {"--bind", ownTmp, "/tmp"});
    }
    for (const Mount& mount : job.readOnly) {
        args.insert(args.end(), {"--ro-bind", mount.outside, mount.inside});
    }
    // The environment is set by env inside rather than by bubblewrap, which can clear it only
    // from 0.5 on; a systemd scope around bubblewrap needs ours to reach the user's manager.
    args.insert(args.end(),
                {"--remount-ro", "/", "--chdir", job.workDir.empty() ? "/tmp" : job.workDir, "--",
                 "/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=/tmp", "TMPDIR=/tmp",
                 "LANG=C.UTF-8", std::string(arenasName) + "=" + arenasValue,
                 // Inside, the count is this sandbox's alone; bubblewrap's two are in it.
                 "/usr/bin/prlimit",
                 "--nproc=" + std::to_string(tasksCounted + sandboxOwnProcesses), "--"});
    args.insert(args.end(), job.command.begin(), job.command.end());
    return args;
}

// A folder of the run's own for its /tmp, open to this user alone; "" where none can be made.
static std::string makeOwnTmp() {
    const char* top = std::getenv("TMPDIR");
    std::string pattern =
        std::string(top != nullptr && *top != 0 ? top : "/tmp") + "/pairview-run-XXXXXX";
    return mkdtemp(&pattern[0]) != nullptr ? pattern : "";
}

// A pids and a memory group of the run's own, under this process's groups.
struct Groups {
    std::string pids, memory;
    int pidsProcs = -1, memoryProcs = -1;
};

static bool writeText(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.flush();
    return bool(file);
}

static Groups makeGroups() {
    static std::atomic<int> counter{0};
    const std::string name =
        "/pairview-class-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    Groups groups;
    groups.pids = ownCgroupV1("pids") + name;
    groups.memory = ownCgroupV1("memory") + name;
    mkdir(groups.pids.c_str(), 0755);
    mkdir(groups.memory.c_str(), 0755);
    writeText(groups.pids + "/pids.max", std::to_string(tasksCounted + sandboxOwnProcesses));
    writeText(groups.memory + "/memory.limit_in_bytes", std::to_string(memoryLimit));
    writeText(groups.memory + "/memory.memsw.limit_in_bytes", std::to_string(memoryLimit));
    groups.pidsProcs = open((groups.pids + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    groups.memoryProcs = open((groups.memory + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    return groups;
}

static long readNumber(const std::string& path) {
    std::ifstream file(path);
    long number = 0;
    file >> number;
    return number;
}

// How many processes the kernel ended in the memory group `group` because it was full.
static long oomKills(const std::string& group) {
    std::ifstream control(group + "/memory.oom_control");
    for (std::string name; control >> name;) {
        long count = 0;
        control >> count;
        if (name == "oom_kill") {
            return count;
        }
    }
    return 0;
}

// Ends whatever is left in a group and removes it. A process ended leaves its group only once
// it has let go of its memory, which on a busy machine, for a run that filled hundreds of
// megabytes in dozens of processes, takes seconds: the group is tried for ten seconds at most,
// so that the run returns with nothing of it left. Says whether memory ran out in it: a charge
// refused (counted against the memory, or, where the memory and swap limit is set, against that
// first), or a process ended for it.
static bool dropGroups(Groups& groups) {
    const bool memoryOut = readNumber(groups.memory + "/memory.failcnt") > 0 ||
                           readNumber(groups.memory + "/memory.memsw.failcnt") > 0 ||
                           oomKills(groups.memory) > 0;
    for (const std::string& group : {groups.pids, groups.memory}) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            std::ifstream procs(group + "/cgroup.procs");
            bool any = false;
            for (pid_t pid; procs >> pid;) {
                kill(pid, SIGKILL);
                any = true;
            }
            if (!any && rmdir(group.c_str()) == 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    for (int fd : {groups.pidsProcs, groups.memoryProcs}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return memoryOut;
}

// In the child between vfork and exec only system calls, on what was made before: it runs in
// our memory, on our stack.
static void writePid(int fd) {
    if (fd < 0) {
        return;
    }
    char digits[24];
    int at = sizeof digits;
    for (long pid = getpid(); pid > 0 || at == sizeof digits; pid /= 10) {
        digits[--at] = char('0' + pid % 10);
    }
    ssize_t ignored = write(fd, digits + at, size_t(int(sizeof digits) - at));
    (void)ignored;
}

struct ChildSetup {
    std::vector<char*> argv;
    int input, output, errors, results;
    Groups* groups;
    long cpuSeconds;
};

[[noreturn]] static void startChild(const ChildSetup& setup) {
    setpgid(0, 0);
    // The caller may block or ignore signals for itself (a server waits for SIGINT and SIGTERM
    // in one thread); the sandbox starts as any program does.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (setup.groups != nullptr) {
        writePid(setup.groups->pidsProcs);
        writePid(setup.groups->memoryProcs);
    }
    limitMemory();
    limitTo(RLIMIT_FSIZE, rlim_t(writeLimit));
    limitTo(RLIMIT_CORE, 0);
    limitProcessorTo(rlim_t(setup.cpuSeconds));
    moveTo(setup.input, 0);
    moveTo(setup.output, 1);
    moveTo(setup.errors, 2);
    moveTo(setup.results, 3);
    execve(setup.argv[0], setup.argv.data(), environ);
    execvp(setup.argv[0], setup.argv.data());
    _exit(127);
}

// The run, with `ownTmp` as its /tmp where it is not "".
static SandboxRun runWithTmp(const SandboxJob& job, const std::string& ownTmp) {
    std::vector<std::string> args = bwrapArguments(job, ownTmp);
    const Holder how = holder();
    if (how == Holder::systemdScope || how == Holder::userSystemdScope) {
        std::vector<std::string> prefix = scopePrefix(how == Holder::userSystemdScope);
        args.insert(args.begin(), prefix.begin(), prefix.end());
    }
    int pipes[channels][2];
    if (!openChannels(pipes)) {
        return notStarted("no pipe for the sandbox: ");
    }
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    Groups groups;
    const bool grouped = how == Holder::cgroupV1;
    if (grouped) {
        groups = makeGroups();
    }
    ChildSetup setup{{},
                     job.input >= 0 ? job.input : null,
                     pipes[outputChannel][1],
                     pipes[errorsChannel][1],
                     pipes[resultsChannel][1],
                     grouped ? &groups : nullptr,
                     long(job.seconds)};
    for (std::string& arg : args) {
        setup.argv.push_back(const_cast<char*>(arg.c_str()));
    }
    setup.argv.push_back(nullptr);

    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(long(job.clockSeconds * 1000));
    // vfork: the child borrows our memory until it starts bubblewrap, so that starting it costs
    // the same however much memory a front holds (a class check of 200 holds their verdicts),
    // where fork would copy the map of all of it, and every page written after, once a check.
    const pid_t pid = vfork();
    if (pid == 0) {
        startChild(setup);
    }
    int fds[channels];
    for (int channel = 0; channel < channels; ++channel) {
        close(pipes[channel][1]);
        fds[channel] = pipes[channel][0];
        fcntl(fds[channel], F_SETFL, O_NONBLOCK);
    }
    close(null);
    if (pid < 0) {
        for (int fd : fds) {
            close(fd);
        }
        if (grouped) {
            dropGroups(groups);
        }
        return notStarted("cannot start the sandbox: ");
    }
    setpgid(pid, pid);

    SandboxRun run{Ending::exited, 0, false, false, "", "", ""};
    Watched watched = watchRun(
        pid, fds, deadline, run,
        ownTmp.empty() ? std::function<bool()>()
                       : std::function<bool()>([&] { return folderPast(ownTmp, writeLimit); }));
    if (!watched.ended) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &watched.status, 0);
    }
    if (grouped) {
        run.memoryLimitReached = dropGroups(groups);
    }
    if (watched.timedOut) {
        run.ending = Ending::timedOut;
    } else if (watched.overLimit) {
        // As the kernel ends a process that writes one file past the limit.
        run.ending = Ending::signalled;
        run.code = SIGXFSZ;
    } else {
        // bubblewrap exits with 128 + the signal that ended the command.
        run.ending = endingOf(watched.status, run.code, true);
    }
    return run;
}

// Removes the run's own /tmp. The run's last processes, ended with bubblewrap's first, may still
// be writing into it for a moment, and it may have closed folders to us (they are ours outside):
// each is opened again, and the removal tried again, for two seconds at most.
static void removeOwnTmp(const std::string& folder) {
    namespace fs = std::filesystem;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::error_code error;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
        for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            std::error_code ignored;
            if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
                fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add,
                                ignored);
            }
        }
        fs::remove_all(folder, error);
        if (!fs::exists(folder, error) && !error) {
            return;
        }
        usleep(20000);
    }
}

SandboxRun runInBubblewrap(const SandboxJob& job) {
    if (sizesItsTmpfs()) {
        return runWithTmp(job, "");
    }
    const std::string ownTmp = makeOwnTmp();
    if (ownTmp.empty()) {
        return notStarted("cannot make the run's folder: ");
    }
    const SandboxRun run = runWithTmp(job, ownTmp);
    removeOwnTmp(ownTmp);
    return run;
}

// Whether this kernel counts RLIMIT_NPROC in each user namespace apart (Linux 5.14 and later).
static bool countsPerNamespace(std::string& release) {
    utsname names;
    if (uname(&names) != 0) {
        return false;
    }
    release = names.release;
    char* rest = nullptr;
    const long major = std::strtol(names.release, &rest, 10);
    const long minor = *rest == '.' ? std::strtol(rest + 1, nullptr, 10) : 0;
    return major > 5 || (major == 5 && minor >= 14);
}

// The threads of this process, as /proc/self/status counts them.
static int threadsOfOurs() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 8, "Threads:") == 0) {
            return std::atoi(line.c_str() + 8);
        }
    }
    return 0;
}

std::string emulatorForbidsUserNamespaces() {
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0) {
        return "";
    }
    const pid_t child = fork();
    if (child == 0) {
        // A new process has one thread of its own; the kernel refuses a user namespace to a
        // process of several with EINVAL.
        const int threads = threadsOfOurs();
        const int refused = unshare(CLONE_NEWUSER) != 0 && errno == EINVAL ? 1 : 0;
        const int said[2] = {refused, threads};
        ssize_t ignored = write(answer[1], said, sizeof said);
        (void)ignored;
        _exit(0);
    }
    close(answer[1]);
    int said[2] = {0, 0};
    const bool heard = child > 0 && read(answer[0], said, sizeof said) == ssize_t(sizeof said);
    close(answer[0]);
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    if (!heard || said[0] == 0 || said[1] < 2) {
        return "";
    }
    return "every process here has " + std::to_string(said[1]) +
           " threads, one of them an emulator's (as under qemu-user), and the kernel makes no "
           "user namespace for a process of several threads; on a real machine of this kind it "
           "can. Nothing is run outside a sandbox";
}

std::string bwrapProblem() {
    if (!runsQuietly({bwrapProgram(), "--version"})) {
        return "bubblewrap (bwrap) is not installed: sudo apt-get install bubblewrap";
    }
    std::string release;
    if (holder() == Holder::ownNamespace && !countsPerNamespace(release)) {
        return "the sandbox cannot hold its process limit here: without a cgroup it needs "
               "Linux 5.14 or later, and this is " +
               release + " (run it as root, or in a systemd session)";
    }
    SandboxJob probe{{"/bin/true"}, {}, "", -1, 10, 10};
    const SandboxRun run = runInBubblewrap(probe);
    if (run.ending == Ending::exited && run.code == 0) {
        return "";
    }
    std::string why = run.output.substr(0, run.output.find('\n'));
    const std::string emulated = emulatorForbidsUserNamespaces();
    if (!emulated.empty()) {
        return "the sandbox cannot start (" + why + "): " + emulated;
    }
    std::ifstream restricted("/proc/sys/kernel/apparmor_restrict_unprivileged_userns");
    int apparmor = 0;
    if (restricted >> apparmor && apparmor == 1) {
        return "the sandbox cannot start (" + why +
               "): AppArmor restricts user namespaces here. Install bubblewrap's AppArmor "
               "profile: sudo apt-get install apparmor-profiles && sudo cp "
               "/usr/share/apparmor/extra-profiles/bwrap-userns-restrict /etc/apparmor.d/ && "
               "sudo systemctl reload apparmor";
    }
    // The advice on user namespaces only where bubblewrap's words are about them: a bubblewrap
    // that refuses an option, say, needs another bubblewrap, not another sysctl.
    if (why.find("namespace") == std::string::npos && why.find("uid map") == std::string::npos) {
        return "the sandbox cannot start: " + why;
    }
    return "the sandbox cannot start (" + why +
           "): user namespaces must be allowed for your user (sudo sysctl "
           "kernel.unprivileged_userns_clone=1 user.max_user_namespaces=10000)";
}
