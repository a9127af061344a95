// check_class: judges every student's exercise of a class at once.
//   check_class SUBMISSIONS [--out DIR] [--gradebook FILE [--assignment NAME]]
// SUBMISSIONS is a folder with one entry per student, or a .zip or .tar.gz of one. Each
// student's file is compiled with the runner and run on the exercise check's pictures, each
// step in a sandbox of its own, one per core at a time; the verdicts are made here, outside.
// Writes DIR/results.csv and DIR/report.html (DIR is class-results unless given), and with a
// platform's gradebook file DIR/gradebook.csv, the same file with the grades filled in.
// Exit status 0 when every submission got a verdict, 1 when the check could not run, 2 for a
// usage error.
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>

#include "gradebook.h"
#include "judge.h"
#include "outputs.h"
#include "platform.h"
#include "sandbox.h"
#include "submissions.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static const double compileSeconds = 20, runSeconds = 10;

// Inside the sandboxes: the kit (our headers, the runner's objects, the compiler's arguments),
// the submission's own folder, and the program made of them.
static const std::string kitInside = "/kit", submissionInside = "/submission";
static const std::string programInside = "/judge/runner";

// The private working folder, removed however the check ends.
static std::string workFolder;

[[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "check-class: %s\n", why.c_str());
    std::error_code error;
    if (!workFolder.empty()) {
        fs::remove_all(workFolder, error);
    }
    std::exit(1);
}

[[noreturn]] static void usage() {
    std::fputs("usage: scripts/check-class SUBMISSIONS [--out DIR] [--gradebook FILE "
               "[--assignment NAME]]\n"
               "  SUBMISSIONS        a folder with one entry per student, or a .zip or .tar.gz of "
               "it\n"
               "  --out DIR          where results.csv and report.html go (default: "
               "class-results)\n"
               "  --gradebook FILE   a Moodle grading worksheet or a Canvas gradebook export: "
               "DIR/gradebook.csv is\n"
               "                     the same file with the grades filled in, to upload back\n"
               "  --assignment NAME  the Canvas assignment whose column starts with NAME (when "
               "there are several)\n",
               stderr);
    std::exit(2);
}

// Writes a new file of ours into the private working folder, never through a link; the check
// cannot go on without it.
static void writeOurs(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            break;
        }
        done += size_t(put);
    }
    if (fd < 0 || close(fd) != 0 || done != bytes.size()) {
        fail("cannot write " + path);
    }
}

// The compiler that builds the exercise, by its real path: links outside /usr (such as
// /etc/alternatives) do not exist in the sandbox.
static std::string compiler() {
    char real[PATH_MAX];
    if (realpath(EXERCISE_COMPILER, real) == nullptr || access(real, X_OK) != 0) {
        fail("no compiler: " + std::string(EXERCISE_COMPILER) +
             " is missing (sudo apt-get install g++)");
    }
    return real;
}

// Runs one of our own compiles, outside the sandbox: only our sources go in.
static bool compileOurs(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// The kit every submission is built with: the headers the exercise includes, precompiled, and
// the runner and platform layer as objects, all with the exercise check's flags.
static void makeKit(const std::string& kit, const std::string& cxx) {
    fs::create_directories(kit);
    std::error_code error;
    fs::copy_file(CONVERSION_HEADER, kit + "/convertCvGl.h", error);
    fs::copy_file(PLATFORM_HEADER, kit + "/platform.h", error);
    // What the shipped exercise includes, compiled once and put ahead of every student's file.
    writeOurs(kit + "/prelude.h", "#include <cstddef>\n#include <cstdlib>\n#include <cstring>\n"
                                  "#include \"convertCvGl.h\"\n#include \"platform.h\"\n");
    const std::string flags = std::string(EXERCISE_FLAGS) + " -I" + kitInside + " -I" + kit +
                              " -I" + OPENCV_INCLUDE + " -fdiagnostics-color=never";
    writeOurs(kit + "/compile.args", std::string(EXERCISE_FLAGS) + " -I" + kitInside + " -I" +
                                         OPENCV_INCLUDE + " -fdiagnostics-color=never " +
                                         "-include " + kitInside + "/prelude.h\n");
    writeOurs(kit + "/link.args", "-o /tmp/runner /tmp/student.o " + kitInside + "/runner.o " +
                                      kitInside + "/platform.o -Wl,--as-needed " +
                                      OPENCV_LIBRARIES + " -lX11\n");
    const std::string quiet = " >/dev/null 2>&1";
    bool made[3] = {false, false, false};
    std::thread pch([&] {
        made[0] = compileOurs(cxx + " " + flags + " -x c++-header '" + kit + "/prelude.h' -o '" +
                              kit + "/prelude.h.gch'" + quiet);
    });
    std::thread runner([&] {
        made[1] = compileOurs(cxx + " " + flags + " -c '" + RUNNER_SOURCE + "' -o '" + kit +
                              "/runner.o'" + quiet);
    });
    made[2] = compileOurs(cxx + " " + flags + " -c '" + PLATFORM_SOURCE + "' -o '" + kit +
                          "/platform.o'" + quiet);
    pch.join();
    runner.join();
    if (!made[0] || !made[1] || !made[2]) {
        fail("cannot build the runner with " + cxx + "; is libopencv-dev installed?");
    }
}

// The script that builds a submission in its sandbox: "$1" the compiler, "$2" the file. The
// program goes out through descriptor 3.
static const char* const buildScript =
    "\"$1\" @/kit/compile.args -c \"$2\" -o /tmp/student.o && \"$1\" @/kit/link.args && "
    "exec cat /tmp/runner >&3";

struct Check {
    std::string cxx, kit, work, requestsFile;
    std::vector<Request> requests;
};

static Verdict judge(const Check& check, const Submission& submission, int number) {
    if (!submission.problem.empty()) {
        return Verdict{
            "", "no submission", submission.problem, "", 0, checkedPictures(), cv::Mat(), "", ""};
    }
    const std::string own = check.work + "/" + std::to_string(number);
    const fs::path source = fs::path(own) / "submission" / submission.shownPath;
    std::error_code error;
    fs::create_directories(source.parent_path(), error);
    writeOurs(source, submission.source);

    const SandboxRun built =
        runSandboxed({{"/bin/sh", "-c", buildScript, "sh", check.cxx, submission.shownPath},
                      {{check.kit, kitInside}, {own + "/submission", submissionInside}},
                      submissionInside,
                      -1,
                      compileSeconds});
    Verdict verdict = compileVerdict(built);
    if (verdict.verdict.empty()) {
        const std::string program = own + "/runner";
        writeOurs(program, built.results, 0755);
        const int requests = open(check.requestsFile.c_str(), O_RDONLY | O_CLOEXEC);
        const SandboxRun ran =
            runSandboxed({{programInside}, {{program, programInside}}, "", requests, runSeconds});
        close(requests);
        verdict = runVerdict(ran, check.requests);
    }
    fs::remove_all(own, error);
    return verdict;
}

static std::string minutes(double seconds) {
    const long whole = long(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

static void showProgress(size_t done, size_t total, Clock::time_point started, bool terminal) {
    const double spent = std::chrono::duration<double>(Clock::now() - started).count();
    const double left = done > 0 ? spent / double(done) * double(total - done) : 0;
    if (terminal) {
        const int width = 30, filled = total > 0 ? int(width * done / total) : width;
        std::printf("\r[%s%s] %zu/%zu  %s spent, %s left\033[K", std::string(filled, '#').c_str(),
                    std::string(width - filled, '.').c_str(), done, total, minutes(spent).c_str(),
                    done > 0 ? minutes(left).c_str() : "?:??");
    } else {
        std::printf("checked %zu of %zu (%s)\n", done, total, minutes(spent).c_str());
    }
    std::fflush(stdout);
}

// The cores this process may run on (fewer than the machine's under taskset or a container).
static unsigned coresOfOurs() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return unsigned(CPU_COUNT(&cores));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

static std::vector<Verdict> judgeAll(const Check& check, const std::vector<Submission>& all) {
    std::vector<Verdict> verdicts(all.size());
    std::atomic<size_t> next{0}, done{0};
    std::mutex printing;
    const bool terminal = isatty(STDOUT_FILENO);
    const Clock::time_point started = Clock::now();
    auto work = [&] {
        for (size_t at; (at = next++) < all.size();) {
            verdicts[at] = judge(check, all[at], int(at));
            verdicts[at].student = all[at].student;
            verdicts[at].name = all[at].name;
            verdicts[at].id = all[at].id;
            const std::lock_guard<std::mutex> lock(printing);
            showProgress(++done, all.size(), started, terminal);
        }
    };
    const unsigned cores = coresOfOurs();
    std::vector<std::thread> workers;
    for (unsigned core = 0; core < cores; ++core) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (terminal && !all.empty()) {
        std::printf("\n");
    }
    return verdicts;
}

static std::string privateFolder() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr ? temporary : "/tmp") + "/pairview-class-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        fail("cannot make a working folder in " + pattern);
    }
    return pattern;
}

static void writeResult(const std::string& path, const std::string& bytes) {
    if (!replaceFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()))) {
        fail("cannot write " + path);
    }
}

static void writeOutputs(const std::string& out, const std::vector<Verdict>& verdicts,
                         const std::string& limits, const Gradebook* book) {
    std::error_code error;
    fs::create_directories(out, error);
    writeResult(out + "/results.csv", resultsCsv(verdicts));
    writeResult(out + "/report.html", reportHtml(verdicts, limits));
    std::printf("Results: %s/results.csv and %s/report.html\n", out.c_str(), out.c_str());
    if (book != nullptr) {
        int graded = 0;
        writeResult(out + "/gradebook.csv", filledGradebook(*book, verdicts, graded));
        std::printf("Grades: %s/gradebook.csv, %d %s filled in, to upload to %s\n", out.c_str(),
                    graded, graded == 1 ? "student" : "students",
                    book->moodle ? "Moodle" : "Canvas");
    }
}

int main(int argc, char** argv) {
    std::string submissions, out = "class-results", gradebook, assignment;
    for (int at = 1; at < argc; ++at) {
        const std::string arg = argv[at];
        if (arg == "--out" && at + 1 < argc) {
            out = argv[++at];
        } else if (arg == "--gradebook" && at + 1 < argc) {
            gradebook = argv[++at];
        } else if (arg == "--assignment" && at + 1 < argc) {
            assignment = argv[++at];
        } else if (arg.empty() || arg[0] == '-' || !submissions.empty()) {
            usage();
        } else {
            submissions = arg;
        }
    }
    if (submissions.empty() || (!assignment.empty() && gradebook.empty())) {
        usage();
    }
    std::error_code error;
    if (!fs::exists(submissions, error)) {
        fail("there are no submissions at " + submissions);
    }
    const bool archive = isArchive(submissions) && fs::is_regular_file(submissions, error);
    if (!archive && !fs::is_directory(submissions, error)) {
        fail(submissions + " is neither a folder nor a .zip or .tar.gz archive");
    }
    Gradebook book;
    if (!gradebook.empty()) {
        const std::string unusable = readGradebook(gradebook, assignment, book);
        if (!unusable.empty()) {
            fail(unusable);
        }
    }
    const std::string problem = sandboxProblem();
    if (!problem.empty()) {
        fail(problem);
    }
    Check check;
    check.cxx = compiler();
    check.work = workFolder = privateFolder();
    std::string folder = submissions;
    if (archive) {
        folder = check.work + "/unpacked";
        fs::create_directories(folder, error);
        const std::string unpacked = unpackArchive(submissions, folder);
        if (!unpacked.empty()) {
            fail(unpacked);
        }
    }
    const std::vector<Submission> all = submissionsIn(folder);
    const std::string limits = sandboxLimitsHeld();
    std::printf("%zu submissions in %s. %s\n", all.size(), submissions.c_str(), limits.c_str());
    std::fflush(stdout);

    check.kit = check.work + "/kit";
    makeKit(check.kit, check.cxx);
    check.requests = classRequests();
    check.requestsFile = check.work + "/requests";
    writeOurs(check.requestsFile, encodedRequests(check.requests));

    const std::vector<Verdict> verdicts = judgeAll(check, all);
    fs::remove_all(check.work, error);
    std::fputs(verdictLines(verdicts).c_str(), stdout);
    std::printf("%s\n", summaryLine(verdicts).c_str());
    writeOutputs(out, verdicts, limits, gradebook.empty() ? nullptr : &book);
    return 0;
}
