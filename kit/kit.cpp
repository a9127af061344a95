#include "kit.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sandbox.h"

namespace fs = std::filesystem;

// Inside the sandboxes: the kit (our headers, the runner's objects, the compiler's arguments),
// the submission's own folder, and the program made of them.
static const std::string kitInside = "/kit", submissionInside = "/submission";
static const std::string programInside = "/judge/runner";

// Writes a new file of ours into the private working folder, never through a link.
static bool writeOurs(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            break;
        }
        done += size_t(put);
    }
    return fd >= 0 && close(fd) == 0 && done == bytes.size();
}

// Runs one of our own compiles, outside the sandbox: only our sources go in.
static bool compileOurs(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::string makeKit(const std::string& work, Kit& kit) {
    // The compiler by its real path: links outside /usr (such as /etc/alternatives) do not
    // exist in the sandbox.
    char real[PATH_MAX];
    if (realpath(EXERCISE_COMPILER, real) == nullptr || access(real, X_OK) != 0) {
        return "no compiler: " + std::string(EXERCISE_COMPILER) +
               " is missing (sudo apt-get install g++)";
    }
    kit.cxx = real;
    kit.work = work;
    kit.folder = work + "/kit";
    const std::string& folder = kit.folder;
    std::error_code error;
    fs::create_directories(folder, error);
    fs::copy_file(CONVERSION_HEADER, folder + "/convertCvGl.h", error);
    fs::copy_file(PLATFORM_HEADER, folder + "/platform.h", error);
    fs::copy_file(GUARDED_HEADER, folder + "/guarded.h", error);
    const std::string flags = std::string(EXERCISE_FLAGS) + " -I" + kitInside + " -I" + folder +
                              " -I" + OPENCV_INCLUDE + " -fdiagnostics-color=never";
    // What the shipped exercise includes, compiled once and put ahead of every student's file.
    const bool written =
        writeOurs(folder + "/prelude.h", "#include <cstddef>\n#include <cstdlib>\n"
                                         "#include <cstring>\n#include \"convertCvGl.h\"\n"
                                         "#include \"platform.h\"\n") &&
        writeOurs(folder + "/compile.args",
                  std::string(EXERCISE_FLAGS) + " -I" + kitInside + " -I" + OPENCV_INCLUDE +
                      " -fdiagnostics-color=never -include " + kitInside + "/prelude.h\n") &&
        writeOurs(folder + "/link.args", "-o /tmp/runner /tmp/student.o " + kitInside +
                                             "/runner.o " + kitInside + "/guarded.o " + kitInside +
                                             "/platform.o -Wl,--as-needed " + OPENCV_LIBRARIES +
                                             " -lX11\n");
    kit.requests = checkRequests();
    kit.requestsFile = work + "/requests";
    if (!written || !writeOurs(kit.requestsFile, encodedRequests(kit.requests))) {
        return "cannot write the kit into " + work;
    }
    const std::string quiet = " >/dev/null 2>&1";
    const std::string compiles[] = {
        " -x c++-header '" + folder + "/prelude.h' -o '" + folder + "/prelude.h.gch'",
        " -c '" + std::string(RUNNER_SOURCE) + "' -o '" + folder + "/runner.o'",
        " -c '" + std::string(GUARDED_SOURCE) + "' -o '" + folder + "/guarded.o'",
        " -c '" + std::string(PLATFORM_SOURCE) + "' -o '" + folder + "/platform.o'"};
    bool made[4] = {false, false, false, false};
    std::vector<std::thread> compiling;
    for (size_t at = 0; at < 4; ++at) {
        compiling.emplace_back(
            [&, at] { made[at] = compileOurs(kit.cxx + " " + flags + compiles[at] + quiet); });
    }
    for (std::thread& compile : compiling) {
        compile.join();
    }
    if (!std::all_of(made, made + 4, [](bool one) { return one; })) {
        return "cannot build the runner with " + kit.cxx + "; is libopencv-dev installed?";
    }
    return "";
}

// The script that builds a submission in its sandbox: "$1" the compiler, "$2" the file. The
// program goes out through descriptor 3.
static const char* const buildScript =
    "\"$1\" @/kit/compile.args -c \"$2\" -o /tmp/student.o && \"$1\" @/kit/link.args && "
    "exec cat /tmp/runner >&3";

Verdict judgeSubmission(const Kit& kit, const Submission& submission, long number) {
    if (!submission.problem.empty()) {
        return plainVerdict("no submission", submission.problem);
    }
    const std::string own = kit.work + "/" + std::to_string(number);
    const fs::path source = fs::path(own) / "submission" / submission.shownPath;
    std::error_code error;
    fs::create_directories(source.parent_path(), error);
    Verdict verdict = plainVerdict("crashed", "the check could not write into " + own);
    if (writeOurs(source, submission.source)) {
        const SandboxRun built =
            runSandboxed({{"/bin/sh", "-c", buildScript, "sh", kit.cxx, submission.shownPath},
                          {{kit.folder, kitInside}, {own + "/submission", submissionInside}},
                          submissionInside,
                          -1,
                          compileSeconds});
        verdict = compileVerdict(built);
        const std::string program = own + "/runner";
        if (verdict.verdict.empty() && writeOurs(program, built.results, 0755)) {
            const int requests = open(kit.requestsFile.c_str(), O_RDONLY | O_CLOEXEC);
            const SandboxRun ran = runSandboxed(
                {{programInside}, {{program, programInside}}, "", requests, runSeconds});
            close(requests);
            verdict = runVerdict(ran, kit.requests);
            if (verdict.verdict != "ok") {
                verdict.warnings = ownWarnings(built.output, submission.shownPath);
            }
        } else if (verdict.verdict.empty()) {
            verdict = plainVerdict("crashed", "the check could not write into " + own);
        }
    }
    fs::remove_all(own, error);
    return verdict;
}

unsigned coresOfOurs() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return unsigned(CPU_COUNT(&cores));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}
