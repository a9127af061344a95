// The Windows exercise zip (scripts/build-windows --exercise-kit), unpacked as a student on
// Windows unpacks it, under a folder whose name has spaces and letters beyond ASCII (a OneDrive
// desktop), and used through its two files under wine: run-exercise.cmd builds pairview_blank
// from the student's file and shows both windows, check-exercise.cmd builds the check from it
// and says what the Linux check says of the same file. Wine is run in a UTF-8 locale, in which
// it takes those letters of the folder's name as Windows does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "harness.h"

namespace fs = std::filesystem;

static const std::string kitZip = WINDOWS_EXERCISE_KIT;
static const std::string shippedExercise = SHIPPED_EXERCISE;
static const std::string casesFolder = KIT_CASES;    // crashes.cpp, loops_for_ever.cpp, right.cpp
static const std::string linuxChecks = LINUX_CHECKS; // check_exercise, check_exercise_kit_<case>

// Wine reads file names in the locale's encoding: a UTF-8 one for the tests' folder names.
static const bool inUtf8Locale = [] {
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    return true;
}();

// The zip unpacked in a fresh tree under a student's OneDrive desktop; its top folder.
struct Unpacked {
    Tree tree;
    std::string top;
};

static Unpacked unpackKit() {
    Unpacked kit{makeTree(cv::Mat()), ""};
    const std::string desktop = kit.tree.root + "/Zoë Müller/OneDrive/Desktop";
    fs::create_directories(desktop);
    EXPECT_EQ(runCommand({"unzip", "-q", kitZip, "-d", desktop}).status, 0);
    kit.top = desktop + "/pairview";
    kit.tree.workDir = kit.top;
    kit.tree.data = kit.top + "/_Data";
    return kit;
}

static void writeStudentFile(const Unpacked& kit, const std::string& text) {
    writeFile(kit.top + "/pairview_blank/convertCvGl.cpp", text);
}

// What a file of the zip said and how it ended, as a double-click starts it.
struct Said {
    int status;
    std::string out, errors;
};

static Said runKitFile(const Unpacked& kit, const std::string& file, double seconds) {
    const Started run = startProgram(kit.top + "/" + file, kit.tree);
    const int status = waitForExit(run.pid, seconds);
    return Said{status, consoleText(readFile(run.outFile)), consoleText(readFile(run.errFile))};
}

// The Linux check of the same file: its standard output and exit status.
static CommandResult linuxCheck(const std::string& name) {
    return runCommand({linuxChecks + "/" + name});
}

// The right conversion, as a student writes it into the shipped file.
static std::string rightExercise() {
    return exerciseWithMapping(readFile(shippedExercise), "fromI = H - 1 - i;",
                               "fromK = N - 1 - k;");
}

TEST(WindowsExerciseZip, HoldsTheExerciseTheCompilerAndNoFinishedConversion) {
    const Unpacked kit = unpackKit();
    for (const char* file : {"run-exercise.cmd", "check-exercise.cmd", "README.txt", "SOURCES.txt",
                             "pairview_blank/convertCvGl.cpp", "_Data/Nolup.jpg",
                             "programs/bin/pairview.exe", "programs/bin/pairview_blank.exe",
                             "programs/bin/soloview.exe", "programs/bin/libglut.dll",
                             "exercise/compiler/bin/g++.exe", "exercise/licences/GPL-3.txt"}) {
        EXPECT_TRUE(fs::exists(kit.top + "/" + file)) << file;
    }
    EXPECT_EQ(readFile(kit.top + "/pairview_blank/convertCvGl.cpp"), readFile(shippedExercise));
    for (const auto& entry : fs::recursive_directory_iterator(kit.top)) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name, "exchangeRows.cpp") << entry.path();
        EXPECT_NE(name, "libconvert.a") << entry.path();
        if (name == "convertCvGl.cpp") {
            EXPECT_EQ(entry.path().parent_path().filename(), "pairview_blank") << entry.path();
        }
    }
}

// The shipped file: the run file shows both windows, the GL one as the unfinished conversion
// leaves it (the bytes as loaded, drawn upside down with red and blue exchanged), and the check
// says what Linux's says of it.
TEST(WindowsExerciseZip, ShippedFileShowsBothWindowsAndTheCheckSaysWrongAsOnLinux) {
    const Unpacked kit = unpackKit();
    const cv::Mat card = cv::imread(kit.tree.data + "/Nolup.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(card.empty());
    fs::remove(kit.top + "/programs/bin/pairview_blank.exe");

    Viewer viewer;
    viewer.tree = kit.tree;
    viewer.run = startProgram(kit.top + "/run-exercise.cmd", kit.tree);
    viewer.windows = waitForViewerWindows("Nolup.jpg", card.rows);
    ASSERT_FALSE(viewer.windows.gl.empty()) << readFile(viewer.run.errFile);
    EXPECT_TRUE(fs::exists(kit.top + "/programs/bin/pairview_blank.exe"));
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.cv, card), card));
    const cv::Mat asLoaded = flippedAndExchanged(card);
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, asLoaded), asLoaded));
    pressKey(viewer.windows.gl, "Escape");
    EXPECT_EQ(waitForExit(viewer.run.pid, 60), 0);

    const Said check = runKitFile(kit, "check-exercise.cmd", 300);
    const CommandResult onLinux = linuxCheck("check_exercise");
    EXPECT_EQ(onLinux.status, 1);
    EXPECT_EQ(check.status, onLinux.status);
    EXPECT_EQ(check.out, onLinux.out);
    EXPECT_NE(check.out.find("\nverdict: wrong: "), std::string::npos) << check.out;
}

// A right file, written in the student's folder: the check says ok, and the GL window shows
// the picture upright in its true colours once r is pressed.
TEST(WindowsExerciseZip, RightFileIsOkAndTheGlViewIsUprightInTrueColoursAfterR) {
    const Unpacked kit = unpackKit();
    writeStudentFile(kit, rightExercise());
    ASSERT_EQ(readFile(kit.top + "/pairview_blank/convertCvGl.cpp"),
              readFile(casesFolder + "/right/convertCvGl.cpp"))
        << "the Linux check's right file is another";

    const Said check = runKitFile(kit, "check-exercise.cmd", 300);
    const CommandResult onLinux = linuxCheck("check_exercise_kit_right");
    EXPECT_EQ(check.status, 0) << check.out << check.errors;
    EXPECT_EQ(onLinux.status, 0);
    EXPECT_EQ(check.out, onLinux.out);

    const cv::Mat card = cv::imread(kit.tree.data + "/Nolup.jpg", cv::IMREAD_COLOR);
    Viewer viewer;
    viewer.tree = kit.tree;
    viewer.run = startProgram(kit.top + "/run-exercise.cmd", kit.tree);
    viewer.windows = waitForViewerWindows("Nolup.jpg", card.rows);
    ASSERT_FALSE(viewer.windows.gl.empty()) << readFile(viewer.run.errFile);
    const cv::Mat asLoaded = flippedAndExchanged(card);
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, asLoaded), asLoaded)) << "at start";
    pressKey(viewer.windows.gl, "r");
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, card), card)) << "after r";
    pressKey(viewer.windows.gl, "Escape");
    EXPECT_EQ(waitForExit(viewer.run.pid, 60), 0);
}

// The first line of the Linux compiler's messages on `text` that says "error:", compiled as
// the exercise is, from a folder of the same layout. In the C locale, whose quotes are the
// plain ones that GCC on Windows writes: in a UTF-8 locale GCC quotes with ‘ and ’.
static std::string linuxFirstError(const std::string& text) {
    const Tree tree = makeTree(cv::Mat());
    fs::create_directories(tree.root + "/pairview_blank");
    writeFile(tree.root + "/pairview_blank/convertCvGl.cpp", text);
    const CommandResult compiled =
        runCommand({"sh", "-c",
                    "cd \"$0\" && LC_ALL=C " LINUX_COMPILER
                    " -std=c++17 -fsyntax-only -fdiagnostics-color=never "
                    "-I" SOURCE_DIR "/pairview -I" SOURCE_DIR "/platform -I" OPENCV_INCLUDE
                    " pairview_blank/convertCvGl.cpp 2>&1",
                    tree.root});
    std::istringstream lines(compiled.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("error:") != std::string::npos) {
            return line;
        }
    }
    return "";
}

TEST(WindowsExerciseZip, SyntaxErrorShowsTheCompilersLineAndDoesNotCompile) {
    const Unpacked kit = unpackKit();
    std::string broken = rightExercise();
    const size_t semicolon = broken.find("const int fromI = H - 1 - i;");
    ASSERT_NE(semicolon, std::string::npos);
    broken.erase(semicolon + std::string("const int fromI = H - 1 - i").size(), 1);
    writeStudentFile(kit, broken);
    const std::string error = linuxFirstError(broken);
    ASSERT_EQ(error.rfind("pairview_blank/convertCvGl.cpp:", 0), 0u) << error;

    const Said check = runKitFile(kit, "check-exercise.cmd", 300);
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.errors.find(error), std::string::npos) << check.errors;
    EXPECT_EQ(check.out, "verdict: does not compile: " + error + "\n");

    const Said run = runKitFile(kit, "run-exercise.cmd", 300);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find(error), std::string::npos) << run.errors;
    EXPECT_TRUE(windowsTitled("Nolup.jpg").empty()) << "a viewer started from a broken file";
}

// A file that crashes and one that never ends: crashed and too slow, to the letter as on Linux,
// and no window of Windows' error reporting in between.
class WindowsExerciseZipEnds : public testing::TestWithParam<std::string> {};

TEST_P(WindowsExerciseZipEnds, AsTheLinuxCheckSays) {
    const Unpacked kit = unpackKit();
    writeStudentFile(kit, readFile(casesFolder + "/" + GetParam() + "/convertCvGl.cpp"));
    const Said check = runKitFile(kit, "check-exercise.cmd", 300);
    const CommandResult onLinux = linuxCheck("check_exercise_kit_" + GetParam());
    EXPECT_EQ(onLinux.status, 1);
    EXPECT_EQ(check.status, onLinux.status);
    EXPECT_EQ(check.out, onLinux.out);
    const std::string verdict = GetParam() == "crashes" ? "crashed" : "too slow";
    EXPECT_NE(check.out.find("\nverdict: " + verdict + ": "), std::string::npos) << check.out;
    EXPECT_EQ(check.errors.find("Unhandled"), std::string::npos) << check.errors;
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsExerciseZipEnds,
                         testing::Values("crashes", "loops_for_ever"));
