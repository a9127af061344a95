// grade_submission: judges one student's submission for a learning platform's autograder.
//   grade_submission --gradescope|--prairielearn SUBMISSION_DIR RESULTS_FILE
//   grade_submission --pictures
//   grade_submission --picture N RESULTS_FILE
// SUBMISSION_DIR holds the student's files, at any depth; the file judged is chosen as the class
// check chooses it in a student's folder (submissions.h). It is compiled and run in the kit's
// sandboxes, and RESULTS_FILE is written as the platform reads it, at most 1 MiB (what is cut to
// keep it so says how many bytes it lost):
//   --gradescope    Gradescope's results.json: the score in pictures right, one test per
//                   picture, the verdict, the warnings and the drawing in HTML;
//   --prairielearn  PrairieLearn's external grading results.json: a score from 0 to 1, one test
//                   per picture, the verdict in the message, the drawing as an image.
// A submission that is missing, does not compile, crashes or is too slow gets its verdict and a
// score of 0, like any other. Where it cannot be judged at all (no sandbox starts here, the kit
// cannot be made), the results tell the student only that, and why goes to standard output,
// which the platform shows the course's staff alone. Exit status 0 whenever the results were
// written, 1 when they could not be, 2 for a usage error.
// --pictures prints the label of each picture the judge checks, one a line: a test each.
// --picture N reads Gradescope's results written before (the form GitHub Classroom's steps read)
// and prints the verdict and the N-th picture's line and hint (1 the first); status 0 exactly
// when that picture came out right, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "html.h"
#include "kit.h"
#include "platform.h"
#include "sandbox.h"
#include "submissions.h"
#include "verdict.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

enum class Platform { gradescope, prairielearn };

// PrairieLearn refuses results larger than this, and the job fails; Gradescope names no limit,
// and gets the same.
static const size_t largestResults = 1 << 20;

// What the student reads where the grader could not run their code: why is the staff's.
static const char* const notRunForStudent =
    "the grader could not run your code; your course staff has been told";

[[noreturn]] static void usage() {
    std::fputs("usage: grade_submission --gradescope|--prairielearn SUBMISSION_DIR RESULTS_FILE\n"
               "       grade_submission --pictures\n"
               "       grade_submission --picture N RESULTS_FILE\n",
               stderr);
    std::exit(2);
}

// What the student reads of a picture: its line, and the hint under it.
static std::string pictureText(const PictureLine& picture) {
    return picture.line + (picture.hint.empty() ? "" : "\nhint: " + picture.hint);
}

// The pictures' lines where the conversions were judged; otherwise each picture, not judged.
static std::vector<PictureLine> picturesOf(const Verdict& verdict) {
    if (!verdict.pictureLines.empty()) {
        return verdict.pictureLines;
    }
    std::vector<PictureLine> pictures;
    for (int at = 0; at < verdict.pictures; ++at) {
        const std::string label = pictureLabel(at);
        pictures.push_back({label, label + ": not judged: " + verdict.verdict, "", false});
    }
    return pictures;
}

// The verdict's words, as the class check writes them.
static std::string verdictLine(const Verdict& verdict) {
    return verdict.verdict + ": " + verdict.reason;
}

// Everything the check says, in plain text: the verdict, the pictures, the warnings, and the
// compiler's messages where it did not compile.
static std::string plainReport(const Verdict& verdict) {
    std::string text = verdictLine(verdict) + "\n" + std::to_string(verdict.picturesRight) +
                       " of " + std::to_string(verdict.pictures) + " pictures right\n\n";
    for (const PictureLine& picture : verdict.pictureLines) {
        text += pictureText(picture) + "\n";
    }
    if (!verdict.warnings.empty()) {
        text += "\nThe compiler warned:\n";
        for (const std::string& warning : verdict.warnings) {
            text += "  " + warning + "\n";
        }
    }
    if (!verdict.compilerMessages.empty()) {
        text += "\nThe compiler said:\n" + verdict.compilerMessages;
        if (verdict.compilerMessages.back() != '\n') {
            text += "\n";
        }
    }
    return text;
}

static std::string htmlReport(const Verdict& verdict) {
    std::string html = "<p><strong>" + htmlEscaped(verdict.verdict) +
                       "</strong>: " + htmlEscaped(verdict.reason) + "</p><p>" +
                       std::to_string(verdict.picturesRight) + " of " +
                       std::to_string(verdict.pictures) + " pictures right.</p>" +
                       warningsHtml(verdict) + drawingHtml(verdict);
    if (!verdict.compilerMessages.empty()) {
        html += "<p>The compiler said:</p><pre>" + htmlEscaped(verdict.compilerMessages) + "</pre>";
    }
    return html;
}

static Json gradescopeResults(const Verdict& verdict, double seconds) {
    Json tests = Json::array();
    for (const PictureLine& picture : picturesOf(verdict)) {
        tests.push_back({{"name", picture.label},
                         {"score", picture.right ? 1 : 0},
                         {"max_score", 1},
                         {"status", picture.right ? "passed" : "failed"},
                         {"output", pictureText(picture)},
                         {"output_format", "text"},
                         {"visibility", "visible"}});
    }
    return {{"score", verdict.picturesRight},
            {"execution_time", int(seconds + 0.5)},
            {"output", htmlReport(verdict)},
            {"output_format", "html"},
            {"visibility", "visible"},
            {"stdout_visibility", "hidden"},
            {"extra_data", {{"verdict", verdict.verdict}, {"reason", verdict.reason}}},
            {"tests", tests}};
}

static bool gradable(const Verdict& verdict) {
    return verdict.verdict != "no submission" && verdict.verdict != "does not compile";
}

static Json prairielearnResults(const Verdict& verdict) {
    Json results = {{"gradable", gradable(verdict)},
                    {"score", verdict.pictures > 0
                                  ? double(verdict.picturesRight) / double(verdict.pictures)
                                  : 0.0},
                    {"message", verdictLine(verdict)},
                    {"output", plainReport(verdict)}};
    if (!gradable(verdict)) {
        return results;
    }
    Json tests = Json::array();
    for (const PictureLine& picture : picturesOf(verdict)) {
        tests.push_back({{"name", picture.label},
                         {"points", picture.right ? 1 : 0},
                         {"max_points", 1},
                         {"message", pictureText(picture)}});
    }
    results["tests"] = tests;
    if (!verdict.drawing.empty()) {
        results["images"] = Json::array(
            {{{"label", "The smallest picture that came out wrong, a cell for each pixel: the row "
                        "and column its bytes came from, the wrong ones outlined in red"},
              {"url", pngDataUrl(verdict.drawing)}}});
    }
    return results;
}

static Json resultsOf(Platform platform, const Verdict& verdict, double seconds) {
    return platform == Platform::gradescope ? gradescopeResults(verdict, seconds)
                                            : prairielearnResults(verdict);
}

static std::string textOf(const Json& results) {
    return results.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// A text of the verdict's that may be cut to fit the results in largestResults: its words as
// the judge gave them, and how many of their bytes are kept.
struct Cuttable {
    std::string* text;
    std::string whole;
    size_t kept;
};

static std::vector<Cuttable> cuttablesOf(Verdict& verdict) {
    std::vector<std::string*> texts = {&verdict.reason, &verdict.compilerMessages};
    for (std::string& warning : verdict.warnings) {
        texts.push_back(&warning);
    }
    for (PictureLine& picture : verdict.pictureLines) {
        texts.push_back(&picture.line);
        texts.push_back(&picture.hint);
    }
    std::vector<Cuttable> cuttables;
    for (std::string* text : texts) {
        cuttables.push_back({text, *text, text->size()});
    }
    return cuttables;
}

// The first `kept` bytes of `whole`, not ending inside a UTF-8 character, and how many were cut.
static std::string cutText(const std::string& whole, size_t kept) {
    while (kept > 0 && kept < whole.size() &&
           (static_cast<unsigned char>(whole[kept]) & 0xc0) == 0x80) {
        --kept;
    }
    return whole.substr(0, kept) + " [... " + std::to_string(whole.size() - kept) +
           " more bytes cut here: the results may hold 1 MiB]";
}

// The results of `verdict`, their longest texts cut until they fit in largestResults; the
// drawing left out where the words alone cannot make them fit.
static std::string fittedResults(Platform platform, Verdict verdict, double seconds) {
    std::vector<Cuttable> cuttables = cuttablesOf(verdict);
    std::string text = textOf(resultsOf(platform, verdict, seconds));
    while (text.size() > largestResults) {
        Cuttable* longest = nullptr;
        for (Cuttable& one : cuttables) {
            if (one.kept > 0 && (longest == nullptr || one.text->size() > longest->text->size())) {
                longest = &one;
            }
        }
        if (longest == nullptr) {
            if (verdict.drawing.empty()) {
                break;
            }
            verdict.drawing = cv::Mat();
        } else {
            // A text may stand in the results more than once, and grows when it is escaped: a
            // cut of the excess and the note's length takes at least the excess off.
            const size_t excess = text.size() - largestResults + 100;
            longest->kept = longest->kept > excess ? longest->kept - excess : 0;
            *longest->text = cutText(longest->whole, longest->kept);
        }
        text = textOf(resultsOf(platform, verdict, seconds));
    }
    return text;
}

// Results that tell the student no more than that their code was not run: no score is made up,
// and PrairieLearn counts no attempt for a result that is not gradable.
static Json notJudged(Platform platform) {
    if (platform == Platform::gradescope) {
        return {{"score", 0},
                {"output", notRunForStudent},
                {"output_format", "text"},
                {"visibility", "visible"},
                {"stdout_visibility", "hidden"},
                {"tests", Json::array()}};
    }
    return {{"gradable", false}, {"message", notRunForStudent}};
}

static bool writeResults(const std::string& path, const std::string& text) {
    std::error_code error;
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, error);
    }
    return replaceFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// Says why nothing was judged on standard output, the staff's log; writes the student's results
// and ends, with status 0 when they were written.
[[noreturn]] static void cannotJudge(Platform platform, const std::string& path,
                                     const std::string& why, const std::string& work) {
    std::printf("grade_submission: cannot judge: %s\n", why.c_str());
    std::fflush(stdout);
    std::error_code error;
    if (!work.empty()) {
        fs::remove_all(work, error);
    }
    if (!writeResults(path, textOf(notJudged(platform)))) {
        std::fprintf(stderr, "grade_submission: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::exit(0);
}

static std::string privateFolder() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr ? temporary : "/tmp") + "/pairview-grade-XXXXXX";
    return mkdtemp(&pattern[0]) != nullptr ? pattern : "";
}

static int printPictures() {
    for (int at = 0; at < checkedPictures(); ++at) {
        std::printf("%s\n", pictureLabel(at).c_str());
    }
    return 0;
}

// The N-th picture's test of Gradescope's results in `path`, printed: 0 when it passed.
static int printPicture(const std::string& number, const std::string& path) {
    char* end = nullptr;
    const long picture = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || picture < 1) {
        usage();
    }
    std::ifstream file(path, std::ios::binary);
    const Json results = file ? Json::parse(file, nullptr, false) : Json();
    if (!results.is_object() || !results.contains("tests") || !results["tests"].is_array()) {
        std::printf("The grader wrote no results: %s\n", path.c_str());
        return 1;
    }
    const Json about = results.value("extra_data", Json::object());
    if (about.contains("verdict")) {
        std::printf("%s: %s\n", about.value("verdict", "").c_str(),
                    about.value("reason", "").c_str());
    }
    const Json& tests = results["tests"];
    if (size_t(picture) > tests.size()) {
        std::printf("%s\n", results.value("output", "This picture was not judged.").c_str());
        return 1;
    }
    const Json& test = tests[size_t(picture - 1)];
    std::printf("%s\n", test.value("output", "").c_str());
    return test.value("status", "") == "passed" ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--pictures") {
        return printPictures();
    }
    if (argc == 4 && std::string(argv[1]) == "--picture") {
        return printPicture(argv[2], argv[3]);
    }
    if (argc != 4) {
        usage();
    }
    const std::string option = argv[1], folder = argv[2], resultsFile = argv[3];
    if (option != "--gradescope" && option != "--prairielearn") {
        usage();
    }
    const Platform platform =
        option == "--gradescope" ? Platform::gradescope : Platform::prairielearn;
    const auto started = std::chrono::steady_clock::now();

    const std::string problem = sandboxProblem();
    if (!problem.empty()) {
        cannotJudge(platform, resultsFile, problem, "");
    }
    std::printf("%s\n", sandboxLimitsHeld().c_str());
    const std::string work = privateFolder();
    if (work.empty()) {
        cannotJudge(platform, resultsFile, "cannot make a working folder", "");
    }
    Kit kit;
    std::string note;
    const std::string noKit = makeKit(work, kit, note);
    if (!noKit.empty()) {
        cannotJudge(platform, resultsFile, noKit, work);
    }
    if (!note.empty()) {
        std::printf("%s\n", note.c_str());
    }
    const Submission submission = submissionInFolder(folder);
    const Verdict verdict = judgeSubmission(kit, submission, 0);
    std::error_code error;
    fs::remove_all(work, error);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s%s: %.200s\n",
                submission.shownPath.empty() ? "" : (submission.shownPath + ": ").c_str(),
                verdict.verdict.c_str(), verdict.reason.c_str());
    if (!writeResults(resultsFile, fittedResults(platform, verdict, seconds))) {
        std::fprintf(stderr, "grade_submission: cannot write %s\n", resultsFile.c_str());
        return 1;
    }
    return 0;
}
