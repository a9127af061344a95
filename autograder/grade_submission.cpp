// grade_submission: judges one student's submission for a learning platform's autograder.
//   grade_submission --gradescope|--prairielearn SUBMISSION_DIR RESULTS_FILE
// SUBMISSION_DIR holds the student's files, at any depth; the file judged is chosen as the class
// check chooses it in a student's folder (submissions.h). It is compiled and run in the kit's
// sandboxes, and RESULTS_FILE is written as the platform reads it:
//   --gradescope    Gradescope's results.json: the score in pictures right, one test per
//                   picture, the verdict, the warnings and the drawing in HTML;
//   --prairielearn  PrairieLearn's external grading results.json: a score from 0 to 1, one test
//                   per picture, the verdict in the message, the drawing as an image.
// A submission that is missing, does not compile, crashes or is too slow gets its verdict and a
// score of 0, like any other. Exit status 0 when the submission was judged, 1 when it could not
// be (the results say why, where they could be written), 2 for a usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

[[noreturn]] static void usage() {
    std::fputs("usage: grade_submission --gradescope|--prairielearn SUBMISSION_DIR RESULTS_FILE\n",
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

// Everything the check says, in plain text: the verdict, the pictures, the warnings, the
// compiler's messages where it did not compile, and the isolation the run had.
static std::string plainReport(const Verdict& verdict, const std::string& isolation) {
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
    return text + "\n" + isolation + "\n";
}

static std::string htmlReport(const Verdict& verdict, const std::string& isolation) {
    std::string html = "<p><strong>" + htmlEscaped(verdict.verdict) +
                       "</strong>: " + htmlEscaped(verdict.reason) + "</p><p>" +
                       std::to_string(verdict.picturesRight) + " of " +
                       std::to_string(verdict.pictures) + " pictures right.</p>" +
                       warningsHtml(verdict) + drawingHtml(verdict);
    if (!verdict.compilerMessages.empty()) {
        html += "<p>The compiler said:</p><pre>" + htmlEscaped(verdict.compilerMessages) + "</pre>";
    }
    return html + "<p><small>" + htmlEscaped(isolation) + "</small></p>";
}

static Json gradescopeResults(const Verdict& verdict, const std::string& isolation,
                              double seconds) {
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
            {"output", htmlReport(verdict, isolation)},
            {"output_format", "html"},
            {"visibility", "visible"},
            {"stdout_visibility", "hidden"},
            {"tests", tests}};
}

static bool gradable(const Verdict& verdict) {
    return verdict.verdict != "no submission" && verdict.verdict != "does not compile";
}

static Json prairielearnResults(const Verdict& verdict, const std::string& isolation) {
    Json results = {{"gradable", gradable(verdict)},
                    {"score", verdict.pictures > 0
                                  ? double(verdict.picturesRight) / double(verdict.pictures)
                                  : 0.0},
                    {"message", verdictLine(verdict)},
                    {"output", plainReport(verdict, isolation)}};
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

static Json resultsOf(Platform platform, const Verdict& verdict, const std::string& isolation,
                      double seconds) {
    return platform == Platform::gradescope ? gradescopeResults(verdict, isolation, seconds)
                                            : prairielearnResults(verdict, isolation);
}

// Results that say the submission could not be judged here, and why: the platform shows them,
// and no score is made up. PrairieLearn does not count a result that is not gradable.
static Json notJudged(Platform platform, const std::string& why) {
    const std::string said = "The grader could not judge this submission: " + why;
    if (platform == Platform::gradescope) {
        return {{"score", 0},
                {"output", said},
                {"output_format", "text"},
                {"visibility", "visible"},
                {"tests", Json::array()}};
    }
    return {{"gradable", false}, {"score", 0.0}, {"message", said}, {"output", said + "\n"}};
}

static bool writeResults(const std::string& path, const Json& results) {
    const std::string text = results.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    std::error_code error;
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, error);
    }
    return replaceFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// Writes results that say why nothing was judged, and ends with status 1.
[[noreturn]] static void fail(Platform platform, const std::string& path, const std::string& why,
                              const std::string& work) {
    std::fprintf(stderr, "grade_submission: %s\n", why.c_str());
    if (!writeResults(path, notJudged(platform, why))) {
        std::fprintf(stderr, "grade_submission: cannot write %s\n", path.c_str());
    }
    std::error_code error;
    if (!work.empty()) {
        fs::remove_all(work, error);
    }
    std::exit(1);
}

static std::string privateFolder() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr ? temporary : "/tmp") + "/pairview-grade-XXXXXX";
    return mkdtemp(&pattern[0]) != nullptr ? pattern : "";
}

int main(int argc, char** argv) {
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
        fail(platform, resultsFile, problem, "");
    }
    const std::string isolation = sandboxLimitsHeld();
    std::printf("%s\n", isolation.c_str());
    const std::string work = privateFolder();
    if (work.empty()) {
        fail(platform, resultsFile, "cannot make a working folder", "");
    }
    Kit kit;
    std::string note;
    const std::string noKit = makeKit(work, kit, note);
    if (!noKit.empty()) {
        fail(platform, resultsFile, noKit, work);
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
    std::printf("%s%s: %s\n",
                submission.shownPath.empty() ? "" : (submission.shownPath + ": ").c_str(),
                verdict.verdict.c_str(), verdict.reason.c_str());
    if (!writeResults(resultsFile, resultsOf(platform, verdict, isolation, seconds))) {
        std::fprintf(stderr, "grade_submission: cannot write %s\n", resultsFile.c_str());
        return 1;
    }
    return 0;
}
