// check_class: judges every student's exercise of a class at once.
//   check_class SUBMISSIONS [--out DIR] [--gradebook FILE [--assignment NAME]] [--no-cache]
//               [--cache-size MIB]
// SUBMISSIONS is a folder with one entry per student, or a .zip or .tar.gz of one. Each
// student's file is compiled with the runner and run on the exercise check's pictures, each
// step in a sandbox of its own, one per core at a time; the verdicts are made here, outside.
// Writes DIR/results.csv and DIR/report.html (DIR is class-results unless given), and with a
// platform's gradebook file DIR/gradebook.csv, the same file with the grades filled in (and
// DIR/feedback.csv, each student's feedback, where the file cannot carry it).
// Each verdict is kept in the user's cache folder (verdict_cache.h), and a file judged before
// by this same program, kit and sandbox gets its kept verdict; --no-cache judges every file and
// keeps nothing.
// Exit status 0 when every submission got a verdict, 1 when the check could not run, 2 for a
// usage error.
//
// The teacher's front on the kit: the class's submissions found (submissions.h), the grades put
// back into a gradebook (gradebook.h), the verdicts kept between runs (verdict_cache.h), and
// what people read (outputs.h).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "gradebook.h"
#include "kit.h"
#include "outputs.h"
#include "platform.h"
#include "sandbox.h"
#include "submissions.h"
#include "verdict.h"
#include "verdict_cache.h"
#include "verdict_key.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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
               "[--assignment NAME]] [--no-cache] [--cache-size MIB]\n"
               "  SUBMISSIONS        a folder with one entry per student, or a .zip or .tar.gz of "
               "it\n"
               "  --out DIR          where results.csv and report.html go (default: "
               "class-results)\n"
               "  --gradebook FILE   a Moodle grading worksheet or a Canvas gradebook export: "
               "DIR/gradebook.csv is\n"
               "                     the same file with the grades filled in, to upload back\n"
               "  --assignment NAME  the Canvas assignment whose column starts with NAME (when "
               "there are several)\n"
               "  --no-cache         judge every file, none from the verdicts kept before, and "
               "keep none\n"
               "  --cache-size MIB   how much the kept verdicts may take (default: 256)\n",
               stderr);
    std::exit(2);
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

// The verdict of one submission: the one kept for it, or judged now and kept.
static Verdict verdictOf(const Kit& kit, VerdictCache& cache, const Submission& submission,
                         long number, bool& kept) {
    Verdict verdict;
    kept = submission.problem.empty() && cachedVerdict(cache, submission, verdict);
    if (!kept) {
        verdict = judgeSubmission(kit, submission, number);
        if (submission.problem.empty()) {
            keepVerdict(cache, submission, verdict);
        }
    }
    return verdict;
}

static std::vector<Verdict> judgeAll(const Kit& kit, VerdictCache& cache,
                                     const std::vector<Submission>& all, size_t& fromCache) {
    std::vector<Verdict> verdicts(all.size());
    std::atomic<size_t> next{0}, done{0}, kept{0};
    std::mutex printing;
    const bool terminal = isatty(STDOUT_FILENO);
    const Clock::time_point started = Clock::now();
    auto work = [&] {
        for (size_t at; (at = next++) < all.size();) {
            bool fromBefore = false;
            verdicts[at] = verdictOf(kit, cache, all[at], long(at), fromBefore);
            kept += fromBefore ? 1 : 0;
            verdicts[at].student = all[at].student;
            verdicts[at].name = all[at].name;
            verdicts[at].id = all[at].id;
            const std::lock_guard<std::mutex> lock(printing);
            showProgress(++done, all.size(), started, terminal);
        }
    };
    std::vector<std::thread> workers;
    const unsigned atOnce = checksAtOnce();
    for (unsigned worker = 0; worker < atOnce; ++worker) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (terminal && !all.empty()) {
        std::printf("\n");
    }
    fromCache = kept;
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

// The cache of this run: none with --no-cache, or where the user has no cache folder or this
// program cannot be read to make the key.
static void openCache(const Kit& kit, bool noCache, long long bound, VerdictCache& cache) {
    cache.bound = bound;
    if (!noCache) {
        cache.judging = judgingKey(kit);
        cache.folder = cache.judging.empty() ? "" : cacheFolderOfUser();
    }
}

// The line on the verdicts kept before: how many came from the cache, and whether the new
// ones could be kept.
static void reportCache(const VerdictCache& cache, size_t fromCache,
                        const std::vector<Submission>& all) {
    if (cache.folder.empty()) {
        return;
    }
    size_t judged = 0;
    for (const Submission& submission : all) {
        judged += submission.problem.empty() ? 1 : 0;
    }
    std::printf("From the cache: %zu of %zu %s (%s)%s\n", fromCache, judged,
                judged == 1 ? "verdict" : "verdicts", cache.folder.c_str(),
                cache.unwritten > 0 ? "; it cannot be written, and the new verdicts are not kept"
                                    : "");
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
        if (!takesFeedback(*book)) {
            writeResult(out + "/feedback.csv", feedbackCsv(*book, verdicts));
            std::printf("Feedback: %s/feedback.csv, for each student's comment (%s)\n", out.c_str(),
                        book->moodle ? "the worksheet has no \"Feedback comments\" column"
                                     : "Canvas's gradebook import takes grades only");
        }
    }
}

int main(int argc, char** argv) {
    std::string submissions, out = "class-results", gradebook, assignment;
    bool noCache = false;
    long long cacheBound = defaultCacheBound;
    for (int at = 1; at < argc; ++at) {
        const std::string arg = argv[at];
        if (arg == "--out" && at + 1 < argc) {
            out = argv[++at];
        } else if (arg == "--gradebook" && at + 1 < argc) {
            gradebook = argv[++at];
        } else if (arg == "--assignment" && at + 1 < argc) {
            assignment = argv[++at];
        } else if (arg == "--no-cache") {
            noCache = true;
        } else if (arg == "--cache-size" && at + 1 < argc) {
            char* end = nullptr;
            const long mib = std::strtol(argv[++at], &end, 10);
            if (end == argv[at] || *end != '\0' || mib < 1 || mib > 1024L * 1024) {
                usage();
            }
            cacheBound = (long long)mib * 1024 * 1024;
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
    workFolder = privateFolder();
    std::string folder = submissions;
    if (archive) {
        folder = workFolder + "/unpacked";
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

    Kit kit;
    std::string note;
    const std::string noKit = makeKit(workFolder, kit, note);
    if (!noKit.empty()) {
        fail(noKit);
    }
    if (!note.empty()) {
        std::printf("%s\n", note.c_str());
    }
    VerdictCache cache;
    openCache(kit, noCache, cacheBound, cache);
    size_t fromCache = 0;
    const std::vector<Verdict> verdicts = judgeAll(kit, cache, all, fromCache);
    fs::remove_all(workFolder, error);
    trimCache(cache);
    std::fputs(verdictLines(verdicts).c_str(), stdout);
    std::printf("%s\n", summaryLine(verdicts).c_str());
    reportCache(cache, fromCache, all);
    writeOutputs(out, verdicts, limits, gradebook.empty() ? nullptr : &book);
    return 0;
}
