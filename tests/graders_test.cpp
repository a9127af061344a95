// The learning platforms' graders, run as the platforms run them: the real grade_submission on
// the submissions a course meets (tests/graders/make-submissions), in Gradescope's and in
// PrairieLearn's form, each results file checked against the platform's JSON Schema
// (tests/graders) by Debian's python3-jsonschema and for its size, and read for what it tells
// the student; and the commands of GitHub Classroom's workflow, as its runner runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "harness.h"
#include "judge.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

static const std::vector<std::string> platforms = {"gradescope", "prairielearn"};
static const std::vector<std::string> submissionNames = {"right",         "wrong",    "crashing",
                                                         "not_compiling", "flooding", "empty"};

// The most a platform takes: PrairieLearn refuses a larger results file.
static const size_t largestResults = 1 << 20;

static std::string schemaOf(const std::string& platform) {
    return std::string(GRADER_SCHEMAS) + "/" + platform + "-results.schema.json";
}

// The validator's verdict on `file`, its size and then the schema: its exit status and what it
// said.
static CommandResult validated(const std::string& file, const std::string& platform) {
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    if (error || size > largestResults) {
        return {1, file + ": " + std::to_string(size) + " bytes, more than 1 MiB"};
    }
    return runCommand({"sh", "-c", "exec python3 -W ignore -m jsonschema -i \"$0\" \"$1\" 2>&1",
                       file, schemaOf(platform)});
}

struct Graded {
    int status;
    std::string out, file;
    Json results;
};

static Graded grade(const std::string& platform, const std::string& submission,
                    const std::string& file) {
    const CommandResult run =
        runCommand({"sh", "-c", "exec \"$0\" \"$@\" 2>&1", GRADE_SUBMISSION_PROGRAM,
                    "--" + platform, submission, file});
    Graded graded{run.status, run.out, file, Json()};
    if (fs::exists(file)) {
        graded.results = Json::parse(readFile(file), nullptr, false);
    }
    return graded;
}

class Graders : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!emulatorForbidsUserNamespaces().empty()) {
            return;
        }
        root = makeTree(cv::Mat()).root;
        runCommand({"sh", MAKE_SUBMISSIONS, root + "/submissions"});
        for (const std::string& platform : platforms) {
            for (const std::string& name : submissionNames) {
                graded[platform + "/" + name] =
                    grade(platform, root + "/submissions/" + name,
                          root + "/results/" + platform + "-" + name + ".json");
            }
        }
    }
    void SetUp() override {
        const std::string why = emulatorForbidsUserNamespaces();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    static const Graded& of(const std::string& platform, const std::string& name) {
        return graded.at(platform + "/" + name);
    }
    static std::string root;
    static std::map<std::string, Graded> graded;
};
std::string Graders::root;
std::map<std::string, Graded> Graders::graded;

TEST_F(Graders, EveryResultIsWrittenAndValidByItsPlatformsSchema) {
    for (const std::string& platform : platforms) {
        for (const std::string& name : submissionNames) {
            const Graded& one = of(platform, name);
            EXPECT_EQ(one.status, 0) << platform << " " << name << ": " << one.out;
            ASSERT_TRUE(one.results.is_object()) << platform << " " << name << ": " << one.out;
            const CommandResult check = validated(one.file, platform);
            EXPECT_EQ(check.status, 0) << platform << " " << name << ": " << check.out;
        }
    }
}

// A schema that let anything by would pass the test above: each of these breaks one rule of
// the platform's, and must be refused.
TEST_F(Graders, TheSchemasRefuseResultsThatBreakThePlatformsRules) {
    struct Broken {
        std::string platform, name, why;
        Json results;
    };
    Json badStatus = of("gradescope", "wrong").results;
    badStatus["tests"][0]["status"] = "ok";
    Json badFormat = of("gradescope", "wrong").results;
    badFormat["output_format"] = "pdf";
    Json unknownField = of("gradescope", "right").results;
    unknownField["points"] = 7;
    Json noScore = of("gradescope", "right").results;
    noScore.erase("score");
    for (Json& test : noScore["tests"]) {
        test.erase("score");
    }
    Json scoreAboveOne = of("prairielearn", "right").results;
    scoreAboveOne["score"] = 7;
    Json gradableUnscored = of("prairielearn", "wrong").results;
    gradableUnscored.erase("score");
    Json unscored = gradableUnscored;
    unscored.erase("gradable");
    Json unnamedTest = of("prairielearn", "wrong").results;
    unnamedTest["tests"][0].erase("name");
    Json gradableAsText = of("prairielearn", "empty").results;
    gradableAsText["gradable"] = "no";
    // Within the schema's types, but a byte past what PrairieLearn takes.
    const std::string pastTheLimit(largestResults, 'x');
    Json tooLargeGradescope = of("gradescope", "right").results;
    tooLargeGradescope["output"] = pastTheLimit;
    Json tooLargePrairieLearn = of("prairielearn", "right").results;
    tooLargePrairieLearn["output"] = pastTheLimit;
    const Broken broken[] = {
        {"gradescope", "status_ok", "a test's status is passed or failed", badStatus},
        {"gradescope", "format_pdf", "no output format pdf", badFormat},
        {"gradescope", "unknown_field", "no top-level points", unknownField},
        {"gradescope", "no_score", "a score at the top or on every test", noScore},
        {"prairielearn", "score_7", "a score from 0 to 1", scoreAboveOne},
        {"prairielearn", "gradable_unscored", "a gradable result has a score", gradableUnscored},
        {"prairielearn", "unscored", "a result is gradable unless it says not", unscored},
        {"prairielearn", "unnamed_test", "every test has a name", unnamedTest},
        {"prairielearn", "gradable_as_text", "gradable is true or false", gradableAsText},
        {"gradescope", "too_large", "at most 1 MiB", tooLargeGradescope},
        {"prairielearn", "too_large", "at most 1 MiB", tooLargePrairieLearn},
    };
    for (const Broken& one : broken) {
        const std::string file = root + "/broken-" + one.name + ".json";
        writeFile(file, one.results.dump());
        EXPECT_NE(validated(file, one.platform).status, 0) << one.name << ": " << one.why;
    }
    // PrairieLearn names every field optional and passes by those it does not name.
    Json extraFields = of("prairielearn", "not_compiling").results;
    extraFields["format_errors"] = {"convertCvGl.cpp:2: error"};
    extraFields["grader"] = "pairview";
    const Json accepted[] = {extraFields, {{"gradable", false}}, {{"score", 0.5}}};
    for (const Json& one : accepted) {
        const std::string file = root + "/accepted.json";
        writeFile(file, one.dump());
        const CommandResult check = validated(file, "prairielearn");
        EXPECT_EQ(check.status, 0) << one.dump() << ": " << check.out;
    }
}

// A base64 text decoded; empty on a character that is not base64's.
static std::vector<unsigned char> decoded(const std::string& text) {
    static const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    unsigned long group = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') {
            break;
        }
        const size_t value = digits.find(c);
        if (value == std::string::npos) {
            return {};
        }
        group = group << 6 | value;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back((unsigned char)(group >> bits & 0xff));
        }
    }
    return bytes;
}

// The picture of a "data:image/png;base64," URL; empty when it is not one.
static cv::Mat pictureOfDataUrl(const std::string& url) {
    const std::string start = "data:image/png;base64,";
    if (url.compare(0, start.size(), start) != 0) {
        return cv::Mat();
    }
    return cv::imdecode(decoded(url.substr(start.size())), cv::IMREAD_COLOR);
}

// The data: URL of the first <img> in `html`; "" when there is none.
static std::string firstImage(const std::string& html) {
    const size_t at = html.find("src=\"data:");
    if (at == std::string::npos) {
        return "";
    }
    const size_t from = at + 5;
    return html.substr(from, html.find('"', from) - from);
}

struct Expected {
    std::string name, verdict; // the verdict's words that start the message
    bool allRight, drawing;
    std::string said; // words the report must hold
};

static const Expected expectations[] = {
    {"right", "ok", true, false, "all pictures right"},
    {"wrong", "wrong", false, true, "hint: "},
    {"crashing", "crashed", false, false, "SIGABRT while converting the picture"},
    {"not_compiling", "does not compile", false, false, "error: "},
    {"flooding", "does not compile", false, false,
     " more bytes cut here: the results may hold 1 MiB]"},
    {"empty", "no submission", false, false, "no .cpp file in the folder"},
};

TEST_F(Graders, GradescopeScoresPicturesRightOfPicturesWithATestForEachPicture) {
    for (const Expected& expected : expectations) {
        const Json& results = of("gradescope", expected.name).results;
        ASSERT_TRUE(results.contains("tests")) << expected.name;
        const Json& tests = results["tests"];
        ASSERT_EQ(tests.size(), size_t(checkedPictures())) << expected.name;
        int passed = 0;
        double most = 0;
        for (size_t at = 0; at < tests.size(); ++at) {
            EXPECT_EQ(tests[at]["name"], pictureLabel(int(at))) << expected.name;
            const bool right = tests[at]["status"] == "passed";
            passed += right;
            most += tests[at]["max_score"].get<double>();
            EXPECT_EQ(tests[at]["score"].get<double>(), right ? 1 : 0) << expected.name;
            const std::string output = tests[at]["output"];
            EXPECT_EQ(output.rfind(pictureLabel(int(at)) + ": ", 0), 0u) << output;
        }
        EXPECT_EQ(most, double(checkedPictures()));
        EXPECT_EQ(results["score"].get<double>(), double(passed)) << expected.name;
        EXPECT_EQ(passed == checkedPictures(), expected.allRight) << expected.name;
        const std::string output = results["output"];
        EXPECT_EQ(results["output_format"], "html");
        EXPECT_EQ(output.rfind("<p><strong>" + expected.verdict + "</strong>: ", 0), 0u)
            << expected.name << ": " << output.substr(0, 300);
        EXPECT_NE(output.find(expected.said), std::string::npos) << expected.name;
        // The isolation the run had is the staff's to read, in the log.
        EXPECT_EQ(output.find("Limits: "), std::string::npos) << expected.name;
        EXPECT_NE(of("gradescope", expected.name).out.find("Limits: "), std::string::npos);
        const cv::Mat drawing = pictureOfDataUrl(firstImage(output));
        EXPECT_EQ(!drawing.empty(), expected.drawing) << expected.name;
    }
    // A wrong small picture's test says what came out wrong, and the hint under it; the demo
    // card and the photo, last, are judged by their bytes alone.
    const Json& tests = of("gradescope", "wrong").results["tests"];
    for (size_t at = 0; at + 2 < tests.size(); ++at) {
        const Json& test = tests[at];
        if (test["status"] == "failed") {
            EXPECT_NE(test["output"].get<std::string>().find("\nhint: "), std::string::npos);
        }
    }
}

TEST_F(Graders, PrairieLearnTakesNeitherAMissingNorABrokenFileAsGradable) {
    for (const Expected& expected : expectations) {
        const Json& results = of("prairielearn", expected.name).results;
        const bool gradable =
            expected.verdict != "no submission" && expected.verdict != "does not compile";
        EXPECT_EQ(results["gradable"], gradable) << expected.name;
        const std::string message = results["message"];
        EXPECT_EQ(message.rfind(expected.verdict + ": ", 0), 0u) << message;
        EXPECT_NE(results["output"].get<std::string>().find(expected.said), std::string::npos)
            << expected.name;
        EXPECT_EQ(results.dump().find("Limits: "), std::string::npos) << expected.name;
        EXPECT_NE(of("prairielearn", expected.name).out.find("Limits: "), std::string::npos);
        if (!gradable) {
            EXPECT_FALSE(results.contains("tests")) << expected.name;
            continue;
        }
        const Json& tests = results["tests"];
        ASSERT_EQ(tests.size(), size_t(checkedPictures())) << expected.name;
        double points = 0;
        for (size_t at = 0; at < tests.size(); ++at) {
            EXPECT_EQ(tests[at]["name"], pictureLabel(int(at)));
            EXPECT_EQ(tests[at]["max_points"], 1);
            points += tests[at]["points"].get<double>();
        }
        EXPECT_DOUBLE_EQ(results["score"].get<double>(), points / checkedPictures())
            << expected.name;
        EXPECT_EQ(points == checkedPictures(), expected.allRight) << expected.name;
        EXPECT_EQ(results.contains("images"), expected.drawing) << expected.name;
        if (expected.drawing) {
            const cv::Mat drawing = pictureOfDataUrl(results["images"][0]["url"]);
            EXPECT_FALSE(drawing.empty());
            // The same picture as the Gradescope report draws.
            const cv::Mat there =
                pictureOfDataUrl(firstImage(of("gradescope", expected.name).results["output"]));
            ASSERT_EQ(drawing.size(), there.size());
            EXPECT_EQ(cv::norm(drawing, there, cv::NORM_INF), 0);
        }
    }
    const std::string compiler = of("prairielearn", "not_compiling").results["message"];
    EXPECT_NE(compiler.find("convertCvGl.cpp:2:"), std::string::npos) << compiler;
    EXPECT_NE(compiler.find("error: "), std::string::npos) << compiler;
}

// The student's file is found as the class check finds it in a student's folder: at any depth,
// and of several .cpp files the one at pairview_blank/convertCvGl.cpp.
TEST_F(Graders, FindTheStudentsFileByTheClassChecksRules) {
    struct Layout {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files; // path, copied from
        std::string verdict;
    };
    const std::string right = std::string(ATTEMPTS_DIR) + "/right_two_pointers.cpp";
    const std::string shipped = SHIPPED_EXERCISE;
    const Layout layouts[] = {
        {"whole_checkout",
         {{"pairview-main/pairview_blank/convertCvGl.cpp", right},
          {"pairview-main/pairview/convertCvGl.cpp", shipped}},
         "ok"},
        {"two_files_neither_the_exercise",
         {{"a/convertCvGl.cpp", right}, {"b/convertCvGl.cpp", shipped}},
         "no submission"},
    };
    for (const Layout& layout : layouts) {
        const std::string folder = root + "/layouts/" + layout.name;
        for (const auto& [path, from] : layout.files) {
            fs::create_directories(fs::path(folder + "/" + path).parent_path());
            writeFile(folder + "/" + path, readFile(from));
        }
        const Graded one = grade("gradescope", folder, root + "/layouts/" + layout.name + ".json");
        ASSERT_EQ(one.status, 0) << one.out;
        const std::string output = one.results["output"];
        EXPECT_EQ(output.rfind("<p><strong>" + layout.verdict + "</strong>", 0), 0u)
            << layout.name << ": " << output.substr(0, 200);
    }
}

#ifdef WITHOUT_USER_NAMESPACES
// Where no sandbox can start (here a user who is not root, where no user namespace can be made,
// as in some containers), the student reads only that their code was not run, and the staff why,
// with the administrator's advice, in the log; the results are written, and the run counts as a
// grader's that did its work.
TEST_F(Graders, WhereNoSandboxStartsTheStudentIsToldOnlyThatAndTheLogSaysWhy) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to take a user's rights";
    }
    std::string folder = (fs::temp_directory_path() / "pairview-not-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    fs::permissions(folder, fs::perms::all);
    const std::string program = folder + "/grade_submission";
    fs::copy_file(GRADE_SUBMISSION_PROGRAM, program);
    writeFile(folder + "/convertCvGl.cpp",
              readFile(std::string(ATTEMPTS_DIR) + "/right_two_pointers.cpp"));
    const std::string told = "the grader could not run your code; your course staff has been told";
    for (const std::string& platform : platforms) {
        const std::string file = folder + "/" + platform + ".json";
        const CommandResult run =
            runCommand({"sh", "-c", "exec \"$0\" \"$@\" 2>&1", WITHOUT_USER_NAMESPACES, "setpriv",
                        "--reuid=65534", "--regid=65534", "--clear-groups", program,
                        "--" + platform, folder, file});
        EXPECT_EQ(run.status, 0) << platform << ": " << run.out;
        EXPECT_NE(run.out.find("grade_submission: cannot judge: "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("sysctl"), std::string::npos) << run.out;
        ASSERT_TRUE(fs::exists(file)) << platform << ": " << run.out;
        const CommandResult check = validated(file, platform);
        EXPECT_EQ(check.status, 0) << platform << ": " << check.out;
        const Json results = Json::parse(readFile(file), nullptr, false);
        if (platform == "prairielearn") {
            EXPECT_EQ(results["gradable"], false);
            EXPECT_EQ(results["message"], told);
        } else {
            EXPECT_EQ(results["score"], 0);
            EXPECT_EQ(results["output"], told);
        }
        for (const char* staffs : {"sysctl", "sandbox", "namespace", "Limits: "}) {
            EXPECT_EQ(results.dump().find(staffs), std::string::npos) << platform << ": " << staffs;
        }
    }
    std::error_code error;
    fs::remove_all(folder, error);
}
#endif
