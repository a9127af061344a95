// The handout a teacher gives students (scripts/make-handout), made as a zip and unpacked as a
// student unpacks it: what it holds and what it must not (the finished conversion, told by its
// code, and the teacher's tools), its own build where no library of the checks can be found,
// and its two commands: ./check in the whole project's words and status, ./run with both
// windows on the student's conversion.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "build_trap.h"
#include "finished_conversion.h"
#include "harness.h"

namespace fs = std::filesystem;

static const std::string source = SOURCE_DIR;

// The handout, unpacked in a fresh tree: the tree, and the handout's folder in it.
struct Handout {
    std::string root, folder;
};

static Handout madeHandout() {
    Handout handout{makeTree(cv::Mat()).root, ""};
    const std::string zip = handout.root + "/pairview-exercise.zip";
    const CommandResult made = shell("PAIRVIEW_MAKE_TEST_CARD='" MAKE_TEST_CARD_PROGRAM "' '" +
                                     source + "/scripts/make-handout' '" + zip + "'");
    EXPECT_EQ(made.status, 0) << made.out;
    EXPECT_EQ(shell("unzip -q '" + zip + "' -d '" + handout.root + "/unpacked'").status, 0);
    handout.folder = handout.root + "/unpacked/pairview-exercise";
    return handout;
}

TEST(Handout, HoldsTheExerciseAndItsCheckButNoFinishedConversionNorTheTeachersTools) {
    const Handout handout = madeHandout();
    const std::set<std::string> finished = finishedCodeLines(source);
    ASSERT_GE(finished.size(), 40u) << "the finished conversion was not read";
    EXPECT_EQ(finishedLinesIn(handout.folder, finished), std::vector<std::string>());
    // The exercise, the viewer's part of it and the check; none of the teacher's tools, nor
    // pairview and soloview.
    EXPECT_EQ(filesIn(handout.folder),
              (std::vector<std::string>{".gitignore", "CMakeLists.txt", "README.md", "_Data",
                                        "check", "cvcompat", "judge", "pairview", "pairview_blank",
                                        "platform", "run", "scripts", "tools"}));
    EXPECT_EQ(filesIn(handout.folder + "/pairview"),
              (std::vector<std::string>{"convertCvGl.h", "viewer.cpp", "viewer.h"}));
    EXPECT_EQ(filesIn(handout.folder + "/scripts"),
              (std::vector<std::string>{"check-exercise", "install-deps"}));
    EXPECT_EQ(readFile(handout.folder + "/pairview_blank/convertCvGl.cpp"),
              readFile(source + "/pairview_blank/convertCvGl.cpp"));
    // The demo card is the one make_test_card makes.
    const std::string card = handout.root + "/card.jpg";
    ASSERT_EQ(runCommand({MAKE_TEST_CARD_PROGRAM, card}).status, 0);
    EXPECT_EQ(readFile(handout.folder + "/_Data/Nolup.jpg"), readFile(card));
    EXPECT_EQ(readFile(handout.folder + "/scripts/check-exercise"),
              readFile(source + "/scripts/check-exercise"));
}

// Each case's file put in the handout's pairview_blank/convertCvGl.cpp, and what the whole
// project's check_exercise prints of the same file (its own build of it).
struct Case {
    std::string name, file, projectCheck;
    int status;
};

TEST(Handout, ItsOwnBuildAndCheckSayWhatTheWholeProjectsCheckSays) {
    const Handout handout = madeHandout();
    const std::string build = handout.folder + "/build";
    // Built first where no library of the checks nor of the tests can be found; ./check
    // configures the same build again.
    std::vector<std::string> trapped = checksPackages;
    trapped.insert(trapped.end(), testsPackages.begin(), testsPackages.end());
    const CommandResult configured =
        shell(trappedCmake(handout.root + "/trap", trapped) + " -S '" + handout.folder + "' -B '" +
              build + "' -DCMAKE_EXPORT_COMPILE_COMMANDS=ON");
    ASSERT_EQ(configured.status, 0) << configured.out;
    const CommandResult built = shell("cmake --build '" + build + "' --parallel 4");
    ASSERT_EQ(built.status, 0) << built.out;
    // Every source it holds is built: it holds only what the two programs are made of.
    std::set<std::string> compiled;
    for (const auto& command : nlohmann::json::parse(readFile(build + "/compile_commands.json"))) {
        compiled.insert(fs::relative(command["file"].get<std::string>(), handout.folder));
    }
    for (const std::string& file : filesBelow(handout.folder)) {
        if (fs::path(file).extension() == ".cpp") {
            EXPECT_EQ(compiled.count(file), 1u) << file << " is in the handout but not built";
        }
    }

    const std::string shipped = readFile(source + "/pairview_blank/convertCvGl.cpp");
    // Rows mirrored, channels kept, and a variable the compiler warns of: the warnings follow.
    const std::string rowsOnly =
        replaced(exerciseWithMapping(shipped, "fromI = H - 1 - i;", "fromK = k;"),
                 "const int fromJ = j;", "const int fromJ = j, neverUsed = 0;");
    const Case cases[] = {
        {"shipped", shipped, runCommand({CHECK_EXERCISE_PROGRAM}).out, 1},
        {"rows only, with a warning", rowsOnly, runCommand({CHECK_EXERCISE_ROWS_ONLY}).out, 1},
        {"right", exerciseWithMapping(shipped, "fromI = H - 1 - i;", "fromK = N - 1 - k;"), "", 0},
        // A semicolon left out on line 44: the verdict the class check gives, with the
        // compiler's first error, its file's line in it, where the build would only fail.
        {"does not compile", replaced(shipped, "const int fromK = k;", "const int fromK = k"),
         "verdict: does not compile: pairview_blank/convertCvGl.cpp:45:17: error: ", 1},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        writeFile(handout.folder + "/pairview_blank/convertCvGl.cpp", one.file);
        const CommandResult checked = runCommand({handout.folder + "/check"});
        EXPECT_EQ(checked.status, one.status) << checked.out;
        if (one.status == 0) {
            EXPECT_NE(checked.out.find("\nverdict: ok: "), std::string::npos) << checked.out;
            EXPECT_EQ(checked.out.find("wrong"), std::string::npos) << checked.out;
        } else if (one.name == "does not compile") {
            // One line, the compiler's first error as it words it (quotes follow the locale).
            EXPECT_EQ(checked.out.rfind(one.projectCheck, 0), 0u) << checked.out;
            EXPECT_EQ(checked.out.find('\n'), checked.out.size() - 1) << checked.out;
            EXPECT_NE(checked.out.find("pixels"), std::string::npos) << checked.out;
        } else if (one.file == shipped) {
            EXPECT_EQ(checked.out, one.projectCheck);
        } else {
            ASSERT_EQ(checked.out.substr(0, one.projectCheck.size()), one.projectCheck);
            EXPECT_EQ(checked.out.substr(one.projectCheck.size())
                          .rfind("The compiler's warnings on your file:\n"
                                 "pairview_blank/convertCvGl.cpp:",
                                 0),
                      0u)
                << checked.out;
            EXPECT_NE(checked.out.find("neverUsed"), std::string::npos) << checked.out;
        }
    }
}

TEST(Handout, RunShowsBothWindowsWithTheStudentsConversion) {
    const Handout handout = madeHandout();
    const std::string shipped = readFile(source + "/pairview_blank/convertCvGl.cpp");
    writeFile(handout.folder + "/pairview_blank/convertCvGl.cpp",
              exerciseWithMapping(shipped, "fromI = H - 1 - i;", "fromK = N - 1 - k;"));
    // Built before, so that the windows' wait does not take in the build; ./run then finds it
    // built.
    const std::string build = handout.folder + "/build";
    ASSERT_EQ(shell("cmake -S '" + handout.folder + "' -B '" + build + "' && cmake --build '" +
                    build + "' --parallel 4 --target pairview_blank")
                  .status,
              0);
    const cv::Mat card = cv::imread(handout.folder + "/_Data/Nolup.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(card.empty());
    const Tree tree{handout.root, handout.folder + "/_Data", handout.folder};
    const Started run = startProgram(handout.folder + "/run", tree);
    const ViewerWindows windows = waitForViewerWindows("Nolup.jpg", card.rows);
    ASSERT_FALSE(windows.gl.empty()) << readFile(run.outFile) << readFile(run.errFile);
    ASSERT_FALSE(windows.cv.empty());

    const cv::Mat loaded = flippedAndExchanged(card);
    EXPECT_TRUE(samePixels(waitForPixels(windows.gl, loaded), loaded)) << "at start";
    EXPECT_TRUE(showsInside(waitForPictureInside(windows.cv, card), card));
    pressKey(windows.gl, "r");
    EXPECT_TRUE(samePixels(waitForPixels(windows.gl, card), card)) << "after r, converted";
    pressKey(windows.gl, "Escape");
    EXPECT_EQ(waitForExit(run.pid, 10), 0) << readFile(run.errFile);
}
