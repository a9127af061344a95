// Where the time of one check goes: each step of judging a submission, measured alone, one
// after another, with the kit the build made. "Time" is the step's time on the clock; the
// counter "core_ms" is the processor time it cost, this process's and every process it started
// together (the sandboxes and the compilers and runners in them), counted by a cpuacct group
// of its own where one can be made (cgroup v1, as root), so that other work on a busy machine
// moves it little. The benchmark's own CPU column leaves out the processes a step starts.
//   build/bin/check_steps [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "convertCvGl.h"
#include "fresh.h"
#include "html.h"
#include "kit.h"
#include "submission.h"

namespace fs = std::filesystem;

static Kit kit;
static std::string own;               // the folder the steps run in: own/submission holds the file
static std::string library;           // where the student's library is written for its run
static std::string rightLibrary;      // the library built from the right file
static SandboxRun rightRun, wrongRun; // what the runner handed back for a right and a wrong file
static std::string rightFile, wrongFile;

static std::string textOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The shipped exercise with its mapping filled in.
static std::string exerciseWith(const char* fromI, const char* fromK) {
    std::string source = textOf(SHIPPED_EXERCISE);
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"fromI = i;", fromI}, {"fromK = k;", fromK}}) {
        const size_t at = source.find(from);
        if (at != std::string::npos) {
            source.replace(at, from.size(), to);
        }
    }
    return source;
}

static void writeSubmission(const std::string& source) {
    std::ofstream(own + "/submission/convertCvGl.cpp", std::ios::binary) << source;
}

// This process's cpuacct group while it runs, and the one it came from; "" where none.
static std::string accounted, cameFrom;

static void countOurProcessorTime() {
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (second != std::string::npos &&
            (controllers == "cpuacct" || controllers == "cpu,cpuacct")) {
            const std::string top = "/sys/fs/cgroup/" + controllers;
            cameFrom = top + line.substr(second + 1);
            accounted = top + "/pairview-check-steps-" + std::to_string(getpid());
        }
    }
    if (accounted.empty() || mkdir(accounted.c_str(), 0755) != 0 ||
        !(std::ofstream(accounted + "/cgroup.procs") << getpid() << std::flush)) {
        if (!accounted.empty()) {
            rmdir(accounted.c_str());
        }
        accounted = "";
        std::fprintf(stderr, "check_steps: no cpuacct group of its own here (it needs root and "
                             "cgroup v1): core_ms is not counted\n");
    }
}

static void stopCounting() {
    if (!accounted.empty()) {
        std::ofstream(cameFrom + "/cgroup.procs") << getpid() << std::flush;
        rmdir(accounted.c_str());
    }
}

// The processor time the group has counted so far, in milliseconds.
static double processorMs() {
    if (accounted.empty()) {
        return 0;
    }
    std::ifstream usage(accounted + "/cpuacct.usage");
    double nanoseconds = 0;
    usage >> nanoseconds;
    return nanoseconds / 1e6;
}

// Runs `step` for each of the benchmark's iterations and counts its processor time.
template <typename Step> static void measured(benchmark::State& state, Step step) {
    const double before = processorMs();
    for (auto _ : state) {
        step();
    }
    if (!accounted.empty()) {
        state.counters["core_ms"] =
            benchmark::Counter(processorMs() - before, benchmark::Counter::kAvgIterations);
    }
}

static SandboxRun build() {
    return runSandboxed(buildJob(kit, own, "convertCvGl.cpp"));
}

static SandboxRun run(const std::string& made) {
    std::ofstream(library, std::ios::binary) << made;
    const int requests = open(kit.requestsFile.c_str(), O_RDONLY | O_CLOEXEC);
    SandboxRun ran = runSandboxed(runJob(kit, library, requests));
    close(requests);
    return ran;
}

static bool setUp(const std::string& work) {
    std::string note, why = makeKit(work, kit, note);
    if (!note.empty()) {
        std::fprintf(stderr, "%s\n", note.c_str());
    }
    own = work + "/steps";
    library = own + "/student.so";
    fs::create_directories(own + "/submission");
    rightFile = exerciseWith("fromI = H - 1 - i;", "fromK = N - 1 - k;");
    wrongFile = exerciseWith("fromI = H - 1 - i;", "fromK = k;");
    writeSubmission(wrongFile);
    wrongRun = run(build().results);
    writeSubmission(rightFile);
    const SandboxRun built = build();
    rightLibrary = built.results;
    rightRun = run(rightLibrary);
    if (!why.empty() || built.results.empty() || rightRun.ending != Ending::exited) {
        std::fprintf(stderr, "check_steps: %s%s\n", why.c_str(), built.output.c_str());
        return false;
    }
    // The student's object, for the link alone.
    SandboxJob objectOut = buildJob(kit, own, "convertCvGl.cpp");
    objectOut.command[2] = std::string(compileStep) + " && exec cat \"$4/student.o\" >&3";
    fs::create_directories(own + "/object");
    std::ofstream(own + "/object/student.o", std::ios::binary) << runSandboxed(objectOut).results;
    return true;
}

static void expectExit(benchmark::State& state, const SandboxRun& ran) {
    if (ran.ending != Ending::exited || ran.code != 0) {
        state.SkipWithError(("the step failed: " + ran.output).c_str());
    }
}

static void sandboxStart(benchmark::State& state) {
    measured(state, [&] { expectExit(state, runSandboxed({{"/bin/true"}, {}, "", -1, 10, 10})); });
}

static void compileAlone(benchmark::State& state) {
    SandboxJob job = buildJob(kit, own, "convertCvGl.cpp");
    job.command[2] = compileStep;
    measured(state, [&] { expectExit(state, runSandboxed(job)); });
}

static void linkAlone(benchmark::State& state) {
    SandboxJob job = buildJob(kit, own, "convertCvGl.cpp");
    job.command[2] = std::string("cp \"$6/student.o\" \"$4/\" && ") + linkStep;
    job.command.push_back("/object");
    job.readOnly.push_back({own + "/object", "/object"});
    measured(state, [&] { expectExit(state, runSandboxed(job)); });
}

static void buildSandbox(benchmark::State& state) {
    measured(state, [&] { expectExit(state, build()); });
}

static void runSandbox(benchmark::State& state) {
    measured(state, [&] { expectExit(state, run(rightLibrary)); });
}

static void verdictOf(benchmark::State& state, const SandboxRun& ran) {
    measured(state, [&] { benchmark::DoNotOptimize(runVerdict(ran, kit.requests)); });
}

// What a front adds for a wrong verdict: its two pictures, encoded into the page.
static void pictures(benchmark::State& state) {
    const Verdict wrong = runVerdict(wrongRun, kit.requests);
    measured(state, [&] {
        benchmark::DoNotOptimize(inlinePicture(wrong.shown, "") + drawingHtml(wrong));
    });
}

// One of the runs the runner makes in the sandbox, made here with the right conversion: each in
// a process of its own, forked from this one, as the runner forks them.
static void oneRun(benchmark::State& state, RunKind kind) {
    const std::vector<Asked> asked = askedOf(kit.requests);
    std::vector<RequestHeader> headers;
    for (const Asked& request : asked) {
        headers.push_back(request.header);
    }
    RunDone planned = plannedRuns(headers).front();
    for (const RunDone& run : plannedRuns(headers)) {
        if (run.kind == kind) {
            planned = run;
            break;
        }
    }
    measured(state, [&] { benchmark::DoNotOptimize(convertedRun(convertCvGl, asked, planned)); });
}

static void wholeCheck(benchmark::State& state, const std::string& source) {
    Submission submission;
    submission.shownPath = "convertCvGl.cpp";
    submission.source = source;
    long number = 0;
    measured(state, [&] { benchmark::DoNotOptimize(judgeSubmission(kit, submission, ++number)); });
}

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pairview-check-steps-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        return 1;
    }
    std::error_code error;
    countOurProcessorTime();
    if (!setUp(folder)) {
        stopCounting();
        fs::remove_all(folder, error);
        return 1;
    }
    const auto step = [](const char* name, auto function) {
        benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    step("sandbox start (/bin/true)", sandboxStart);
    step("compile, in a sandbox", compileAlone);
    step("link, in a sandbox", linkAlone);
    step("build sandbox: compile, link, hand out", buildSandbox);
    step("run sandbox: the runner", runSandbox);
    step("a run: the pictures in order",
         [](benchmark::State& state) { oneRun(state, RunKind::inOrder); });
    step("a run: the photo", [](benchmark::State& state) { oneRun(state, RunKind::photo); });
    step("a run: the small pictures reversed",
         [](benchmark::State& state) { oneRun(state, RunKind::reversed); });
    step("a run: one small picture alone",
         [](benchmark::State& state) { oneRun(state, RunKind::alone); });
    step("verdict, right", [](benchmark::State& state) { verdictOf(state, rightRun); });
    step("verdict, wrong", [](benchmark::State& state) { verdictOf(state, wrongRun); });
    step("pictures of a wrong verdict, encoded", pictures);
    step("whole check, right", [](benchmark::State& state) { wholeCheck(state, rightFile); });
    step("whole check, wrong", [](benchmark::State& state) { wholeCheck(state, wrongFile); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
#ifdef PAIRVIEW_BENCHMARK_SHUTDOWN
    benchmark::Shutdown();
#endif
    stopCounting();
    fs::remove_all(folder, error);
    return 0;
}
