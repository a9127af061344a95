// GitHub Classroom's autograding, as its runner runs it: the workflow that scripts/make-autograder
// github-classroom writes, read with PyYAML and held to the form GitHub Classroom writes
// (tests/graders/run-classroom), and each test's setup-command and command run in a checkout of
// a student's repository, the grader built from the sources the workflow carries. Each of the
// submissions a course meets must get, picture by picture, what the Gradescope grader gives the
// same file: a command passes exactly when its picture comes out right, and says its line and hint.
// Beside it, what make-autograder tells a teacher, and Gradescope's setup.sh on each base image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "finished_conversion.h"
#include "harness.h"
#include "judge.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Runs `script` with its arguments by the shell, with `environment` ("NAME=value ...") before
// it; standard error joined to standard output.
static CommandResult runScript(const std::string& environment,
                               const std::vector<std::string>& argv) {
    std::vector<std::string> command = {"sh", "-c", environment + " exec \"$0\" \"$@\" 2>&1"};
    command.insert(command.end(), argv.begin(), argv.end());
    return runCommand(command);
}

// The student's file of `submission` (its one convertCvGl.cpp, if it has one) put where the
// starter has the exercise, as a student edits it and pushes; without one, the exercise's file
// is gone.
static void putSubmission(const std::string& checkout, const std::string& submission) {
    const std::string exercise = checkout + "/pairview_blank/convertCvGl.cpp";
    fs::remove(exercise);
    for (const std::string& file : filesBelow(submission)) {
        if (fs::path(file).filename() == "convertCvGl.cpp") {
            fs::copy_file(submission + "/" + file, exercise);
        }
    }
}

// The repository's files but .git and .github, as the workflow's grader takes them.
static std::string studentsFiles(const std::string& checkout, const std::string& into) {
    fs::remove_all(into);
    fs::create_directories(into);
    for (const fs::directory_entry& entry : fs::directory_iterator(checkout)) {
        const std::string name = entry.path().filename().string();
        if (name != ".github" && name != ".git") {
            fs::copy(entry.path(), into + "/" + name, fs::copy_options::recursive);
        }
    }
    return into;
}

struct Submitted {
    std::string name, verdict;
    bool allRight;
};

TEST(GitHubClassroom, EachPicturesCommandPassesExactlyWhenThePictureComesOutRight) {
    const std::string why = emulatorForbidsUserNamespaces();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string root = makeTree(cv::Mat()).root;
    // Open to all as a runner's checkout is (/home/runner/work): the grader runs through sudo
    // where it can, and root's sandbox reads only what every user may read.
    fs::permissions(root, fs::perms(0755));
    const std::string starter = root + "/starter", checkout = root + "/checkout";
    const CommandResult made =
        runScript("PAIRVIEW_JUDGE='" + std::string(GRADE_SUBMISSION_PROGRAM) +
                      "' PAIRVIEW_MAKE_TEST_CARD='" MAKE_TEST_CARD_PROGRAM "'",
                  {MAKE_AUTOGRADER, "github-classroom", starter});
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_NE(made.out.find(std::to_string(checkedPictures()) + " tests, a point each"),
              std::string::npos)
        << made.out;
    // The starter is the handout, the exercise as shipped in it, beside the grader's sources;
    // none of its files, the grader's among them, holds the finished conversion.
    EXPECT_EQ(readFile(starter + "/pairview_blank/convertCvGl.cpp"),
              readFile(SOURCE_DIR "/pairview_blank/convertCvGl.cpp"));
    for (const char* command : {"/run", "/check"}) {
        EXPECT_EQ(access((starter + command).c_str(), X_OK), 0) << command;
    }
    const std::set<std::string> finished = finishedCodeLines(SOURCE_DIR);
    ASSERT_GE(finished.size(), 40u) << "the finished conversion was not read";
    EXPECT_EQ(finishedLinesIn(starter, finished), std::vector<std::string>());
    EXPECT_TRUE(fs::exists(starter + "/.github/pairview/judge/pictures/oracle.cpp"));
    fs::copy(starter, checkout, fs::copy_options::recursive);
    ASSERT_EQ(runCommand({"sh", MAKE_SUBMISSIONS, root + "/submissions"}).status, 0);

    const Submitted submitted[] = {
        {"right", "ok", true},
        {"wrong", "wrong", false}, // the exercise as it is handed out
        {"crashing", "crashed", false},
        {"not_compiling", "does not compile", false},
        {"empty", "no submission", false},
    };
    for (const Submitted& one : submitted) {
        SCOPED_TRACE(one.name);
        const std::string submission = root + "/submissions/" + one.name;
        putSubmission(checkout, submission);
        // The build the first setup makes may take fewer of a busy machine's cores.
        const CommandResult ran =
            runScript("CMAKE_BUILD_PARALLEL_LEVEL=4",
                      {RUN_CLASSROOM, checkout + "/.github/workflows/classroom.yml", checkout});
        ASSERT_EQ(ran.status, 0) << ran.out;
        const Json run = Json::parse(ran.out.substr(ran.out.find('{')), nullptr, false);
        ASSERT_TRUE(run.is_object()) << ran.out;
        const Json& tests = run["tests"];
        ASSERT_EQ(tests.size(), size_t(checkedPictures()));

        // What the Gradescope grader makes of the same files.
        const std::string gradescope = root + "/gradescope-" + one.name + ".json";
        ASSERT_EQ(runCommand({GRADE_SUBMISSION_PROGRAM, "--gradescope",
                              studentsFiles(checkout, root + "/students-files"), gradescope})
                      .status,
                  0);
        const Json graded = Json::parse(readFile(gradescope), nullptr, false);
        ASSERT_EQ(graded["tests"].size(), tests.size());
        int passed = 0;
        for (size_t at = 0; at < tests.size(); ++at) {
            const Json& test = tests[at];
            const Json& same = graded["tests"][at];
            EXPECT_EQ(test["name"], pictureLabel(int(at)));
            EXPECT_EQ(test["setup_status"], 0) << test["output"];
            const bool right = same["status"] == "passed";
            EXPECT_EQ(test["status"], right ? 0 : 1) << test["output"];
            EXPECT_EQ(test["points"], right ? 1 : 0);
            const std::string output = test["output"];
            EXPECT_NE(output.find(same["output"].get<std::string>()), std::string::npos) << output;
            EXPECT_NE(output.find(one.verdict + ": "), std::string::npos) << output;
            passed += right;
        }
        EXPECT_EQ(run["points"], passed);
        EXPECT_EQ(run["max_points"], checkedPictures());
        EXPECT_EQ(passed == checkedPictures(), one.allRight);
        EXPECT_EQ(graded["extra_data"]["verdict"], one.verdict);
    }
}

// The points a teacher sets on Gradescope are the judge's count of pictures, as it says; the
// zip holds what Gradescope runs and what it builds; PrairieLearn's image is named as
// Docker takes a name, in lower case.
TEST(MakeAutograder, SaysThePointsAsTheJudgeCountsThePicturesAndNamesTheImageInLowerCase) {
    const std::string root = makeTree(cv::Mat()).root;
    const std::string judge = "PAIRVIEW_JUDGE='" + std::string(GRADE_SUBMISSION_PROGRAM) + "'";
    const CommandResult zip =
        runScript(judge, {MAKE_AUTOGRADER, "gradescope", root + "/autograder.zip"});
    ASSERT_EQ(zip.status, 0) << zip.out;
    EXPECT_NE(zip.out.find("Set the assignment's points to " + std::to_string(checkedPictures()) +
                           ": a point for each picture"),
              std::string::npos)
        << zip.out;
    const CommandResult listed = runCommand({"unzip", "-Z1", root + "/autograder.zip"});
    for (const char* file : {"setup.sh", "run_autograder", "pairview/autograder/build-grader",
                             "pairview/scripts/install-deps"}) {
        EXPECT_NE(("\n" + listed.out).find(std::string("\n") + file + "\n"), std::string::npos)
            << file << " not in:\n"
            << listed.out;
    }
    // No grader is built from the finished conversion.
    for (const char* file :
         {"pairview/pairview/convertCvGl.cpp", "pairview/pairview/exchangeRows.cpp"}) {
        EXPECT_EQ(("\n" + listed.out).find(std::string("\n") + file + "\n"), std::string::npos)
            << file;
    }
    const CommandResult course =
        runScript(judge, {MAKE_AUTOGRADER, "prairielearn", root + "/course"});
    ASSERT_EQ(course.status, 0) << course.out;
    const Json info = Json::parse(
        readFile(root + "/course/questions/pairview/convertCvGl/info.json"), nullptr, false);
    const std::string image = info["externalGradingOptions"]["image"];
    EXPECT_EQ(image.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789._/-"),
              std::string::npos)
        << image;
}

// Gradescope's setup.sh on each base image it may meet, told by /etc/os-release (here bound over
// the machine's in a mount namespace of the test's own): on one too old to build the grader it
// ends at once with one line that names the image to choose; on the others it goes on to the
// build, which here is a script that only says it ran.
TEST(GradescopeSetup, EndsAtOnceWithTheImageToChooseWhereTheImageIsTooOld) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to bind a file over /etc/os-release";
    }
    const std::string root = makeTree(cv::Mat()).root;
    fs::create_directories(root + "/source/pairview/autograder");
    fs::copy_file(GRADESCOPE_SETUP, root + "/source/setup.sh");
    writeFile(root + "/source/pairview/autograder/build-grader", "#!/bin/sh\necho built\n");
    fs::permissions(root + "/source/pairview/autograder/build-grader", fs::perms(0755));
    struct Image {
        std::string id, version;
        bool builds;
    };
    const Image images[] = {{"ubuntu", "18.04", false}, {"ubuntu", "20.04", false},
                            {"ubuntu", "22.04", true},  {"ubuntu", "24.04", true},
                            {"debian", "10", false},    {"debian", "11", true},
                            {"debian", "12", true}};
    for (const Image& image : images) {
        const std::string release = root + "/os-release-" + image.id + image.version;
        writeFile(release, "ID=" + image.id + "\nVERSION_ID=\"" + image.version + "\"\n");
        const CommandResult ran =
            runCommand({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                        "mount --bind \"$0\" /etc/os-release && exec bash \"$1\" 2>&1", release,
                        root + "/source/setup.sh"});
        SCOPED_TRACE(image.id + " " + image.version + ": " + ran.out);
        if (image.builds) {
            EXPECT_EQ(ran.status, 0);
            EXPECT_EQ(ran.out, "built\n");
        } else {
            EXPECT_EQ(ran.status, 1);
            EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 1);
            EXPECT_NE(ran.out.find("choose the base image Ubuntu 22.04"), std::string::npos);
        }
    }
}
