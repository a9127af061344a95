// The Windows programs, cross-built, run for real under wine: the same harness as for the Linux
// programs, which starts them through wine. What differs under wine:
// - windows are never narrower than about 108 pixels, so the pictures are at least 128 wide;
// - console text ends its lines with "\r\n" (consoleText makes them plain);
// - freeglut finds no display device context under wine and says so on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "harness.h"

namespace fs = std::filesystem;

static const std::string pairview = PAIRVIEW_PROGRAM;
static const std::string pairviewBlank = PAIRVIEW_BLANK_PROGRAM;
static const std::string soloview = SOLOVIEW_PROGRAM;

// 131 pixels: rows of 393 bytes, padded to 396.
static const cv::Mat picture = quadrantPicture(131, 75);
// What the GL window shows until r is pressed. It is computed from picture and has to stay below
// it, because objects at this level are initialised in the order they are defined in the file.
static const cv::Mat glFirst = flippedAndExchanged(picture);

// The program's standard error without wine's line ends and freeglut's note about wine.
static std::string errorsOf(const Started& run) {
    // The line ends are made plain first; otherwise getline would leave a "\r" at the end of each
    // line and no comparison would match.
    std::istringstream in(consoleText(readFile(run.errFile)));
    std::string errors;
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 can match only at the start of the line, so this is a starts-with
        // test: a line that mentions freeglut further on is kept. Empty lines are kept too, which
        // is why expected texts begin with "\n".
        if (line.rfind("freeglut (", 0) != 0 && line.rfind("This is quite likely caused", 0) != 0) {
            errors += line + "\n";
        }
    }
    return errors;
}

// The size in the text is that of picture and has to change with it. Each menu starts with a
// newline and ends without one, so menus printed in a row follow each other with nothing between
// them.
static std::string pairviewMenu() {
    return "\n Load / store pic with OpenCV, show it with OpenGL\n"
           "\n Current pic: Nolup.jpg (131 x 75)\n"
           "\n Keep OpenGL window active and press\n"
           "\n <ESC> to quit "
           "\n  r       toggle BGR (OpenCV) / RGB (OpenGL)"
           "\n  s       save OpenCV pic as 'example.bmp'"
           "\n  S       save OpenGL pic as 'example.bmp'";
}

// Waits until the file `name` in the data directory holds `expected`.
static bool waitForSaved(const Viewer& viewer, const std::string& name, const cv::Mat& expected) {
    const std::string path = viewer.tree.data + "/" + name;
    // 300 tries with a pause of 50 ms make 15 seconds of waiting, plus the time the reads take.
    for (int tries = 0; tries < 300; ++tries) {
        // imread returns an empty Mat for a file that is missing or cannot be decoded yet, so that
        // case just leads to another try. IMREAD_UNCHANGED keeps the channels as stored, so a file
        // saved with a different channel count is not converted into a match.
        if (samePixels(cv::imread(path, cv::IMREAD_UNCHANGED), expected)) {
            return true;
        }
        usleep(50000);
    }
    return false;
}

TEST(WindowsPairview, BothWindowsAtStartAfterRAndAfterRRThenEscEndsWithZero) {
    const Viewer viewer = startViewer(pairview, picture);
    ASSERT_FALSE(viewer.windows.gl.empty()) << "no GL window";
    ASSERT_FALSE(viewer.windows.cv.empty()) << "no OpenCV window";

    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, glFirst), glFirst)) << "at start";
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.cv, picture), picture))
        << "the OpenCV window";
    pressKey(viewer.windows.gl, "r");
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, picture), picture)) << "after r";
    pressKey(viewer.windows.gl, "r");
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, glFirst), glFirst)) << "after r r";
    // One capture is enough here: the picture was already in this window before the two r presses,
    // and they must not have changed it.
    EXPECT_TRUE(samePixels(captureWindow(viewer.windows.cv), picture)) << "the OpenCV window";

    pressKey(viewer.windows.gl, "Escape");
    EXPECT_EQ(waitForExit(viewer.run.pid, 20), 0);
    EXPECT_TRUE(windowsTitled("Nolup.jpg").empty()) << "a window is still open after ESC";
    EXPECT_EQ(errorsOf(viewer.run), "");
}

TEST(WindowsPairview, SavesExactlyAndEachSaveReplacesTheFile) {
    const Viewer viewer = startViewer(pairview, picture);
    ASSERT_FALSE(viewer.windows.gl.empty());

    EXPECT_TRUE(samePixels(saveWith(viewer, "s", "example.bmp"), picture)) << "s";
    // The file is there now: the next save must replace it.
    pressKey(viewer.windows.gl, "S");
    // The file already exists from the first save, so its presence proves nothing. Only the
    // contents tell that the second save is done, hence the wait for the expected pixels.
    EXPECT_TRUE(waitForSaved(viewer, "example.bmp", glFirst)) << "S after s";
    // r turns the GL picture from glFirst to picture, so the S that follows has to write picture.
    // That differs from what the file holds now, so an old file cannot pass.
    pressKey(viewer.windows.gl, "r");
    pressKey(viewer.windows.gl, "S");
    EXPECT_TRUE(waitForSaved(viewer, "example.bmp", picture)) << "S after r";
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, picture), picture))
        << "S did not leave the working copy as it was";
    // The whole list is compared, so one extra name in the directory fails the test.
    EXPECT_EQ(filesIn(viewer.tree.data), std::vector<std::string>({"Nolup.jpg", "example.bmp"}))
        << "a temporary file was left beside the saved one";
    EXPECT_EQ(errorsOf(viewer.run), "");
}

TEST(WindowsPairview, DataDirectoryGoneGivesTheSaveErrorAndTheViewerGoesOn) {
    const Viewer viewer = startViewer(pairview, picture);
    ASSERT_FALSE(viewer.windows.gl.empty());

    fs::remove_all(viewer.tree.data);
    pressKey(viewer.windows.gl, "s");
    // r is sent after s, so once its effect is on the screen the failed save has been dealt with
    // and the error text can be read.
    pressKey(viewer.windows.gl, "r");
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, picture), picture))
        << "the viewer stopped answering after a failed save";
    // The comparison is with all of the error output, so a second message or one from r would fail
    // as well.
    EXPECT_EQ(errorsOf(viewer.run), "\n Error! Could not save '..\\..\\_Data\\example.bmp'\n");

    fs::create_directory(viewer.tree.data);
    EXPECT_TRUE(samePixels(saveWith(viewer, "s", "example.bmp"), picture))
        << "no save once the directory is back";
}

TEST(WindowsPairview, MenuIsAllTheConsoleShowsBeforeAndAfterKeys) {
    const Tree tree = makeTree(picture);
    const Terminal terminal = startInTerminal(pairview, tree);
    // The program was started in a terminal and not by startViewer, so its windows have to be
    // looked up here, by title and picture height.
    const ViewerWindows windows = waitForViewerWindows("Nolup.jpg", picture.rows);
    ASSERT_FALSE(windows.gl.empty());
    const std::vector<std::string> menu = linesOf(pairviewMenu());

    EXPECT_EQ(waitForScreenLines(terminal, menu), menu);
    // r and s are keys from the menu and x is not; after each of them the screen must still show
    // one menu and nothing else.
    for (const std::string key : {"r", "x", "s"}) {
        pressKey(windows.gl, key);
        EXPECT_EQ(waitForScreenLines(terminal, menu), menu) << "after " << key;
    }
    pressKey(windows.gl, "Escape");
    EXPECT_EQ(terminalExitStatus(terminal, 20), 0);
    closeTerminal(terminal);
}

TEST(WindowsPairview, RedirectedMenuIsWholeMenusOnly) {
    const Viewer viewer = startViewer(pairview, picture);
    ASSERT_FALSE(viewer.windows.gl.empty());
    pressKey(viewer.windows.gl, "x");
    pressKey(viewer.windows.gl, "Escape");
    // The output is read only after the program has ended, so that nothing is still to be written.
    ASSERT_EQ(waitForExit(viewer.run.pid, 20), 0);

    const std::string out = consoleText(readFile(viewer.run.outFile));
    const std::string menu = pairviewMenu();
    // This rules out empty output, whose size would pass the remainder check below, since 0 % n is
    // 0.
    ASSERT_GE(out.size(), menu.size());
    EXPECT_EQ(out.substr(0, menu.size()), menu);
    // The menu may have been printed more than once: two menus of n bytes give 2n and leave no
    // remainder, while one stray character leaves 1. Only the first menu is compared by content,
    // the rest by length.
    EXPECT_EQ(out.size() % menu.size(), 0u) << "output holds more than whole menus";
}

// On Windows freeglut's header maps glutInit and glutCreateWindow to the entry points that
// take the runtime's exit routine, so that GLUT ends the process through the program's own
// runtime. The viewers must import those.
TEST(WindowsBuild, ViewersStartGlutThroughTheEntryPointsThatTakeTheExitRoutine) {
    for (const std::string& viewer : {pairview, pairviewBlank}) {
        // objdump -p prints the file's headers with its import table, so the names can be searched
        // for without starting the program.
        const CommandResult imports = runCommand({"x86_64-w64-mingw32-objdump", "-p", viewer});
        ASSERT_EQ(imports.status, 0) << viewer;
        EXPECT_NE(imports.out.find("__glutInitWithExit"), std::string::npos) << viewer;
        EXPECT_NE(imports.out.find("__glutCreateWindowWithExit"), std::string::npos) << viewer;
    }
}

// The parameter is the path of the program to run; the fixture holds nothing else.
class WindowsMissingPicture : public testing::TestWithParam<std::string> {};

TEST_P(WindowsMissingPicture, ErrorOnTheConsoleThenStatusOneAfterAKey) {
    const Tree tree = makeTree(cv::Mat());
    const Terminal terminal = startInTerminal(GetParam(), tree);

    const std::vector<std::string> error = {"", "Error! Press any key to exit."};
    EXPECT_EQ(waitForScreenLines(terminal, error), error);
    // -1 stands for a program that has not ended within the second. This has to be asked before
    // the key is typed, or the status 1 below would not show that the program waited.
    EXPECT_EQ(terminalExitStatus(terminal, 1), -1) << "it should wait for a key";
    typeInTerminal(terminal, "q");
    EXPECT_EQ(terminalExitStatus(terminal, 20), 1);
    EXPECT_TRUE(windowsTitled("Nolup.jpg").empty());
    closeTerminal(terminal);
}

// No key is sent here, so the program has to end by itself. The message is still expected, this
// time in the redirected error output.
TEST_P(WindowsMissingPicture, WithoutAConsoleEndsAtOnceWithStatusOne) {
    const Tree tree = makeTree(cv::Mat());
    const Started run = startProgram(GetParam(), tree);
    EXPECT_EQ(waitForExit(run.pid, 20), 1);
    EXPECT_EQ(errorsOf(run), "\nError! Press any key to exit.\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowsMissingPicture,
                         testing::Values(pairview, pairviewBlank, soloview),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the path cannot be used as it is: a path ending in
                             // "/pairview_blank.exe" becomes "pairview_blank". The stems must
                             // differ from each other, as the names have to be unique.
                             return fs::path(info.param).stem().string();
                         });

TEST(WindowsPairviewBlank, ShowsTheLoadedBytesAfterRAndSavesTheLoadedPictureAsJpeg) {
    const Viewer viewer = startViewer(pairviewBlank, picture);
    ASSERT_FALSE(viewer.windows.gl.empty());

    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, glFirst), glFirst)) << "at start";
    pressKey(viewer.windows.gl, "r");
    pressKey(viewer.windows.gl, "x"); // a key after the redraw, to know it has happened
    // The expected picture is the one shown before r, so waiting for it would succeed at once and
    // prove nothing. That is why x is sent first and the window is then captured once.
    EXPECT_TRUE(samePixels(captureWindow(viewer.windows.gl), glFirst)) << "after r";

    const cv::Mat saved = saveWith(viewer, "S", "example.jpg");
    // JPEG loses detail, so the pixels need only be close: for 8-bit values, more than 20 dB means
    // a mean squared error below 255 * 255 / 100, about 650, or roughly 25 steps per value. The
    // sizes are compared first because PSNR needs equal ones; an empty result stops there too.
    EXPECT_TRUE(saved.size() == picture.size() && cv::PSNR(saved, picture) > 20)
        << "S should save the loaded picture, as JPEG gives it back";
    pressKey(viewer.windows.gl, "Escape");
    EXPECT_EQ(waitForExit(viewer.run.pid, 20), 0);
}

TEST(WindowsSoloview, ShowsThePictureInAWindowTitledWithItsPathUntilAKey) {
    // The same path as in the Linux test, but with backslashes, as the Windows program puts it in
    // its title.
    const std::string title = "..\\..\\_Data\\Nolup.jpg";
    const Tree tree = makeTree(picture);
    const Started run = startProgram(soloview, tree);
    const std::string window = waitForWindow(title);
    ASSERT_FALSE(window.empty()) << "no window titled " << title;

    EXPECT_TRUE(samePixels(waitForPixels(window, picture), picture));
    pressKey(window, "a");
    EXPECT_EQ(waitForExit(run.pid, 20), 0);
    EXPECT_TRUE(windowsTitled(title).empty());
}

// The exercise's check, built for Windows, says to the letter what the Linux one says.
TEST(WindowsExerciseCheck, SaysWhatTheLinuxCheckSays) {
    const CommandResult onWindows = runProgram(CHECK_EXERCISE_PROGRAM);
    const CommandResult onLinux = runCommand({LINUX_CHECK_EXERCISE_PROGRAM});
    // The status is pinned to 1 by itself, so that two checks that go wrong in the same other way
    // do not pass as equal.
    EXPECT_EQ(onWindows.status, 1);
    EXPECT_EQ(onWindows.status, onLinux.status);
    EXPECT_EQ(consoleText(onWindows.out), onLinux.out);
}

// What a student does with the zip: unpack it and double-click pairview.exe, which starts it in
// its own folder. It must find the demo card and show it in both windows.
TEST(WindowsZip, PairviewStartedInItsOwnFolderShowsTheDemoCard) {
    Tree unpacked = makeTree(cv::Mat());
    ASSERT_EQ(runCommand({"unzip", "-q", WINDOWS_ZIP, "-d", unpacked.root}).status, 0);
    unpacked.data = unpacked.root + "/pairview/_Data";
    // The program looks for its picture in ..\..\_Data, seen from the folder it is started in.
    // From pairview/programs/bin that leads to pairview/_Data, so the two paths set here belong
    // together.
    unpacked.workDir = unpacked.root + "/pairview/programs/bin";
    EXPECT_EQ(filesIn(unpacked.workDir),
              std::vector<std::string>(
                  {"libglut.dll", "pairview.exe", "pairview_blank.exe", "soloview.exe"}));
    EXPECT_TRUE(fs::exists(unpacked.root + "/pairview/README.txt"));
    const cv::Mat card = cv::imread(unpacked.data + "/Nolup.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(card.empty()) << "no demo card in the zip";

    // The viewer is put together by hand because startViewer takes a picture to start with, while
    // this run must use the tree that came out of the zip.
    Viewer viewer;
    viewer.tree = unpacked;
    viewer.run = startProgram(unpacked.workDir + "/pairview.exe", unpacked);
    // The windows are looked up with the card's own height, as it need not have the size of the
    // test picture.
    viewer.windows = waitForViewerWindows("Nolup.jpg", card.rows);
    ASSERT_FALSE(viewer.windows.gl.empty());
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.cv, card), card));
    const cv::Mat glFirstOfCard = flippedAndExchanged(card);
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, glFirstOfCard), glFirstOfCard));
    pressKey(viewer.windows.gl, "Escape");
    EXPECT_EQ(waitForExit(viewer.run.pid, 20), 0);
}
