#include "kit.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include <opencv2/core/version.hpp>

namespace fs = std::filesystem;

// Inside the sandboxes: the kit (our headers, the precompiled prelude, the compiler's
// arguments), the submission's own folder, the library made of it and the runner it is loaded
// into. The kit's files name none of them: the sandbox hands the command these names as
// arguments, by a path that holds in whichever way it runs (sandbox.h).
static const std::string kitInside = "/kit", submissionInside = "/submission";
static const std::string runnerInside = "/judge/runner", libraryInside = "/judge/student.so";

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

// The compiler by its real path: links outside /usr (such as /etc/alternatives) do not exist
// in the sandbox. "" when there is none.
static std::string realCompiler() {
    char real[PATH_MAX];
    if (realpath(EXERCISE_COMPILER, real) == nullptr || access(real, X_OK) != 0) {
        return "";
    }
    return real;
}

static std::string noCompiler() {
    return "no compiler: " + std::string(EXERCISE_COMPILER) +
           " is missing (sudo apt-get install g++)";
}

static std::string textOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What `command` prints, its standard error dropped.
static std::string outputOf(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char part[4096];
        for (size_t got; (got = std::fread(part, 1, sizeof part, pipe)) > 0;) {
            output.append(part, got);
        }
        pclose(pipe);
    }
    return output;
}

// What `command` prints, without its last line's end.
static std::string lineOf(const std::string& command) {
    std::string output = outputOf(command);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

// The linker that the compiler links with, by its real path; "" when there is none. The
// student's library is linked by it directly, without the compiler's driver and its helper,
// which take longer to start than the linker takes to link the one file.
static std::string realLinker(const std::string& cxx) {
    std::string named = lineOf("'" + cxx + "' -print-prog-name=ld");
    if (named.find('/') == std::string::npos && !named.empty()) {
        named = lineOf("command -v '" + named + "'");
    }
    char real[PATH_MAX];
    if (named.empty() || realpath(named.c_str(), real) == nullptr || access(real, X_OK) != 0) {
        return "";
    }
    return real;
}

// The C runtime's files that a library begins and ends with, copied into the kit.
static const char* const runtimeFiles[] = {"crti.o", "crtbeginS.o", "crtendS.o", "crtn.o"};

static bool copiedRuntimeFiles(const std::string& cxx, const std::string& folder) {
    for (const char* file : runtimeFiles) {
        const std::string found = lineOf("'" + cxx + "' -print-file-name=" + file);
        std::error_code error;
        if (found.find('/') == std::string::npos ||
            !fs::copy_file(found, folder + "/" + file, error)) {
            return false;
        }
    }
    return true;
}

// What the shipped exercise includes, compiled once and put ahead of every student's file.
static const char* const prelude = "#include <cstddef>\n#include <cstdlib>\n#include <cstring>\n"
                                   "#include \"convertCvGl.h\"\n#include \"platform.h\"\n";

// The student's file is compiled for a library (runner.cpp), whose calls to its own functions
// are bound within it, as a program's are: the compiler may inline them as it would there.
static const char* const libraryFlags = " -fPIC -fno-semantic-interposition";

// A name the program the student builds defines itself, defined (hidden) in every student's
// library, so that a file that defines it too is refused by the linker with its own words, as
// the student's build would refuse it.
static const char* const programNames = "__attribute__((visibility(\"hidden\"))) int main() {\n"
                                        "    return 0;\n}\n";

// "-fuse-ld=gold " where the compiler can link with gold, which links a runner in about half
// the time of the default linker; "" elsewhere.
static std::string fasterLinker(const std::string& cxx) {
    return outputOf("'" + cxx + "' -fuse-ld=gold -Wl,--version").find("GNU gold") !=
                   std::string::npos
               ? "-fuse-ld=gold "
               : "";
}

// What the runner is made of: the headers the student's file and the runner's sources include,
// and the runner's sources, each compiled into the kit as an object of its own name.
static const char* const kitHeaders[] = {CONVERSION_HEADER, PLATFORM_HEADER, GUARDED_HEADER,
                                         RUNS_HEADER, FRESH_HEADER};
static const char* const kitSources[] = {RUNNER_SOURCE, GUARDED_SOURCE, RUNS_SOURCE, FRESH_SOURCE,
                                         PLATFORM_SOURCE};

static std::string objectOf(const char* source) {
    return fs::path(source).stem().string() + ".o";
}

// OpenCV's libraries, as the runner names them to load them (runner.cpp).
static std::string librariesHeader() {
    std::string paths;
    std::istringstream libraries(OPENCV_LIBRARIES);
    for (std::string library; libraries >> library;) {
        paths += (paths.empty() ? "\"" : ", \"") + library + "\"";
    }
    return "#define OPENCV_LIBRARY_PATHS " + paths + "\n";
}

std::string kitKey(const std::string& cxx) {
    const std::string linker = realLinker(cxx);
    std::string made = cxx + "\n" + outputOf("'" + cxx + "' --version") + EXERCISE_FLAGS + "\n" +
                       OPENCV_INCLUDE + "\n" + OPENCV_LIBRARIES + "\n" + CV_VERSION + "\n" +
                       prelude + libraryFlags + programNames + fasterLinker(cxx) + "\n" + linker +
                       "\n" + outputOf("'" + linker + "' --version") + compileStep + "\n" +
                       linkStep;
    for (const char* header : kitHeaders) {
        made += textOf(header);
    }
    for (const char* source : kitSources) {
        made += textOf(source);
    }
    uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a
    for (unsigned char byte : made) {
        hash = (hash ^ byte) * 0x100000001b3ULL;
    }
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    return key;
}

std::string makeKitFiles(const std::string& folder) {
    const std::string cxx = realCompiler();
    if (cxx.empty()) {
        return noCompiler();
    }
    std::error_code error;
    fs::create_directories(folder, error);
    for (const char* header : kitHeaders) {
        fs::copy_file(header, folder + "/" + fs::path(header).filename().string(), error);
    }
    const std::string flags = std::string(EXERCISE_FLAGS) + " -I" + kitInside + " -I" + folder +
                              " -I" + OPENCV_INCLUDE + " -fdiagnostics-color=never";
    const bool written =
        writeOurs(folder + "/prelude.h", prelude) &&
        writeOurs(folder + "/program_names.cpp", programNames) &&
        writeOurs(folder + "/libraries.h", librariesHeader()) &&
        writeOurs(folder + "/compile.args", std::string(EXERCISE_FLAGS) + libraryFlags + " -I" +
                                                OPENCV_INCLUDE + " -fdiagnostics-color=never\n");
    if (!written) {
        return "cannot write the kit into " + folder;
    }
    if (realLinker(cxx).empty() || !copiedRuntimeFiles(cxx, folder)) {
        return "cannot find the linker or the C runtime's files that " + cxx +
               " links with; is binutils installed?";
    }
    const std::string quiet = " >/dev/null 2>&1";
    std::vector<std::string> compiles = {libraryFlags + std::string(" -x c++-header '") + folder +
                                             "/prelude.h' -o '" + folder + "/prelude.h.gch'",
                                         libraryFlags + std::string(" -c '") + folder +
                                             "/program_names.cpp' -o '" + folder +
                                             "/program_names.o'"};
    std::string objects;
    for (const char* source : kitSources) {
        compiles.push_back(" -c '" + std::string(source) + "' -o '" + folder + "/" +
                           objectOf(source) + "'");
        objects += " '" + folder + "/" + objectOf(source) + "'";
    }
    std::vector<char> made(compiles.size(), 0);
    std::vector<std::thread> compiling;
    for (size_t at = 0; at < compiles.size(); ++at) {
        compiling.emplace_back(
            [&, at] { made[at] = compileOurs(cxx + " " + flags + compiles[at] + quiet); });
    }
    for (std::thread& compile : compiling) {
        compile.join();
    }
    // The runner exports its names, which the student's library finds when it is loaded. A C
    // library older than glibc 2.34 keeps dlopen and threads in libraries of their own.
    const bool linked = std::all_of(made.begin(), made.end(), [](char one) { return one != 0; }) &&
                        compileOurs(cxx + " " + fasterLinker(cxx) + "-o '" + folder + "/runner'" +
                                    objects + " -pthread -Wl,--export-dynamic -Wl,--as-needed " +
                                    OPENCV_LIBRARIES + " -lX11 -ldl" + quiet);
    if (!linked) {
        return "cannot build the runner with " + cxx + "; is libopencv-dev installed?";
    }
    // The key last: a kit whose making stopped half-way has none, and is never used.
    return writeOurs(folder + "/key", kitKey(cxx) + "\n") ? ""
                                                          : "cannot write the kit into " + folder;
}

// The folder this program is in.
static std::string folderOfThisProgram() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path().string();
}

std::string makeKit(const std::string& work, Kit& kit, std::string& note) {
    kit.cxx = realCompiler();
    if (kit.cxx.empty()) {
        return noCompiler();
    }
    kit.linker = realLinker(kit.cxx);
    kit.work = work;
    kit.requests = checkRequests();
    kit.requestsFile = work + "/requests";
    if (!writeOurs(kit.requestsFile, encodedRequests(kit.requests))) {
        return "cannot write the kit into " + work;
    }
    const std::string built = folderOfThisProgram() + "/kit";
    const std::string key = textOf(built + "/key");
    kit.key = kitKey(kit.cxx);
    if (!key.empty() && key == kit.key + "\n") {
        kit.folder = built;
        return "";
    }
    note = std::string("The kit beside this program (") + built + ") " +
           (key.empty() ? "is missing" : "was made for another compiler, other flags or headers") +
           ": making one for this run.";
    kit.folder = work + "/kit";
    return makeKitFiles(kit.folder);
}

SandboxJob buildJob(const Kit& kit, const std::string& own, const std::string& shownPath) {
    static const std::string script =
        std::string(compileStep) + " && " + linkStep + " && exec cat \"$4/student.so\" >&3";
    return {{"/bin/sh", "-c", script, "sh", kit.cxx, shownPath, kitInside, "/tmp", kit.linker},
            {{kit.folder, kitInside}, {own + "/submission", submissionInside}},
            submissionInside,
            -1,
            compileSeconds,
            compileClockSeconds};
}

SandboxJob runJob(const Kit& kit, const std::string& library, int requests) {
    return {{runnerInside, libraryInside},
            {{kit.folder + "/runner", runnerInside}, {library, libraryInside}},
            "",
            requests,
            runSeconds,
            runClockSeconds};
}

// The run sandbox of the student's `library`, asked the kit's requests.
static SandboxRun runOfLibrary(const Kit& kit, const std::string& library) {
    const int requests = open(kit.requestsFile.c_str(), O_RDONLY | O_CLOEXEC);
    const SandboxRun ran = runSandboxed(runJob(kit, library, requests));
    close(requests);
    return ran;
}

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
        const SandboxRun built = runSandboxed(buildJob(kit, own, submission.shownPath));
        verdict = compileVerdict(built);
        const std::string library = own + "/student.so";
        if (verdict.verdict.empty() && writeOurs(library, built.results)) {
            const SandboxRun ran = runOfLibrary(kit, library);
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

unsigned checksAtOnce() {
    return coresOfOurs() + coresOfOurs() / 2;
}
