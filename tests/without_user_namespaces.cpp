// Runs a command as root where no user namespace can be made, as in a grading platform's
// container: in a user namespace of its own that maps every id to itself (so root stays root
// for the files, the ids and the limits), whose user.max_user_namespaces is 0, so that neither
// the command nor anything it starts (bubblewrap) can make one; and with the capabilities that
// Docker gives a container's root by default, so no CAP_SYS_ADMIN. Must be started by root.
// With --no-landlock, Landlock is refused as well, as a container's seccomp profile that does
// not know it refuses it (ENOSYS).
//
//   without_user_namespaces [--no-landlock] COMMAND [ARGUMENT...]
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "landlock_abi.h"

static bool writeText(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0) {
        close(fd);
    }
    return written;
}

[[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "without_user_namespaces: %s: %s\n", why.c_str(), std::strerror(errno));
    _exit(125);
}

// Every id, mapped to itself, by the parent outside (root there may map any).
static void mapEveryId(pid_t child) {
    const std::string every = "0 0 4294967295\n";
    const std::string folder = "/proc/" + std::to_string(child);
    if (!writeText(folder + "/uid_map", every) || !writeText(folder + "/gid_map", every)) {
        fail("cannot map the ids");
    }
}

// Only Docker's default capabilities are left, for the command and all it starts.
static void keepContainersCapabilities() {
    const int kept[] = {CAP_CHOWN,   CAP_DAC_OVERRIDE, CAP_FSETID,           CAP_FOWNER,
                        CAP_MKNOD,   CAP_NET_RAW,      CAP_SETGID,           CAP_SETUID,
                        CAP_SETFCAP, CAP_SETPCAP,      CAP_NET_BIND_SERVICE, CAP_SYS_CHROOT,
                        CAP_KILL,    CAP_AUDIT_WRITE};
    for (int capability = 0; capability <= CAP_LAST_CAP + 8; ++capability) {
        bool keep = false;
        for (int one : kept) {
            keep = keep || one == capability;
        }
        if (!keep && prctl(PR_CAPBSET_DROP, capability) != 0 && errno != EINVAL) {
            fail("cannot drop a capability");
        }
    }
}

// Landlock's three calls fail with ENOSYS from now on, for this process and all it starts.
static void refuseLandlock() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, SYS_landlock_create_ruleset, 0, 2),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, SYS_landlock_restrict_self, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{sizeof filter / sizeof filter[0], filter};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        fail("cannot refuse Landlock");
    }
}

int main(int argc, char** argv) {
    const bool noLandlock = argc > 1 && std::string(argv[1]) == "--no-landlock";
    if (noLandlock) {
        ++argv;
        --argc;
    }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: without_user_namespaces [--no-landlock] COMMAND [ARGUMENT...]\n");
        return 2;
    }
    int made[2], mapped[2];
    if (pipe(made) != 0 || pipe(mapped) != 0) {
        fail("no pipe");
    }
    const pid_t child = fork();
    if (child == 0) {
        close(made[0]);
        close(mapped[1]);
        if (unshare(CLONE_NEWUSER) != 0) {
            fail("cannot make the user namespace");
        }
        char go = 0;
        if (write(made[1], &go, 1) != 1 || read(mapped[0], &go, 1) != 1) {
            _exit(125);
        }
        if (!writeText("/proc/sys/user/max_user_namespaces", "0\n")) {
            fail("cannot forbid user namespaces");
        }
        keepContainersCapabilities();
        if (noLandlock) {
            refuseLandlock();
        }
        execvp(argv[1], argv + 1);
        fail(std::string("cannot run ") + argv[1]);
    }
    close(made[1]);
    close(mapped[0]);
    char go = 0;
    if (child < 0 || read(made[0], &go, 1) != 1) {
        fail("the namespace was not made");
    }
    mapEveryId(child);
    if (write(mapped[1], &go, 1) != 1) {
        fail("cannot start the command");
    }
    close(mapped[1]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
