// pairview, run for real: its two windows read back, keys pressed in the GL window, its console
// read through a terminal, its files read from the data directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <opencv2/imgcodecs.hpp>

#include "harness.h"

namespace fs = std::filesystem;

static const std::string pairview = PAIRVIEW_PROGRAM;

static std::string menuOf(int width, int height) {
    char sizeLine[80];
    std::snprintf(sizeLine, sizeof sizeLine, "\n Current pic: Nolup.jpg (%d x %d)\n", width,
                  height);
    return std::string("\n Load / store pic with OpenCV, show it with OpenGL\n") + sizeLine +
           "\n Keep OpenGL window active and press\n"
           "\n <ESC> to quit "
           "\n  r       toggle BGR (OpenCV) / RGB (OpenGL)"
           "\n  s       save OpenCV pic as 'example.bmp'"
           "\n  S       save OpenGL pic as 'example.bmp'";
}

static cv::Mat saveWith(const Viewer& viewer, const std::string& key) {
    return saveWith(viewer, key, "example.bmp");
}

// Widths whose rows are padded (75 x 3 = 225 bytes) and unpadded (64), and the demo card.
class PairviewShows : public testing::TestWithParam<cv::Size> {};

TEST_P(PairviewShows, FlippedAndExchangedAtStartUprightAfterROneMoreRFlipsBack) {
    const cv::Mat picture = quadrantPicture(GetParam().width, GetParam().height);
    const cv::Mat glFirst = flippedAndExchanged(picture);
    const Viewer viewer = startViewer(pairview, picture);
    ASSERT_FALSE(viewer.windows.gl.empty()) << "no GL window";
    ASSERT_FALSE(viewer.windows.cv.empty()) << "no OpenCV window";

    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, glFirst), glFirst));
    // Qt makes no window narrower than 69 pixels and stretches a narrower picture to fill it.
    if (picture.cols >= 69) {
        const cv::Mat shown = waitForPictureInside(viewer.windows.cv, picture);
        EXPECT_TRUE(showsInside(shown, picture)) << "the OpenCV window does not show the picture";
        if (picture.rows >= 69) {
            EXPECT_EQ(shown.size(), picture.size()) << "the OpenCV window has bars around it";
        }
    }

    pressKey(viewer.windows.gl, "r");
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, picture), picture)) << "after r";
    pressKey(viewer.windows.gl, "r");
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, glFirst), glFirst)) << "after r r";

    pressKey(viewer.windows.gl, "Escape");
    EXPECT_EQ(waitForExit(viewer.run.pid, 10), 0) << readFile(viewer.run.errFile);
    EXPECT_TRUE(windowsTitled("Nolup.jpg").empty()) << "a window is still open after ESC";
}

INSTANTIATE_TEST_SUITE_P(Widths, PairviewShows,
                         testing::Values(cv::Size(75, 40), cv::Size(64, 48), cv::Size(321, 241),
                                         cv::Size(1, 30)));

TEST(PairviewSaves, LowerSSavesTheLoadedPictureWhateverTheViewShows) {
    const cv::Mat picture = quadrantPicture(75, 40);
    const Viewer viewer = startViewer(pairview, picture);
    ASSERT_FALSE(viewer.windows.gl.empty());

    EXPECT_TRUE(samePixels(saveWith(viewer, "s"), picture)) << "s at start";
    pressKey(viewer.windows.gl, "r");
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, picture), picture));
    EXPECT_TRUE(samePixels(saveWith(viewer, "s"), picture)) << "s after r";
}

TEST(PairviewSaves, UpperSSavesWhatTheGlWindowShowsAndLeavesTheViewAsItWas) {
    const cv::Mat picture = quadrantPicture(75, 40);
    const cv::Mat glFirst = flippedAndExchanged(picture);
    const Viewer viewer = startViewer(pairview, picture);
    ASSERT_FALSE(viewer.windows.gl.empty());
    ASSERT_TRUE(samePixels(waitForPixels(viewer.windows.gl, glFirst), glFirst));

    EXPECT_TRUE(samePixels(saveWith(viewer, "S"), glFirst)) << "S without r";
    // A redraw would show the working copy as the conversion left it.
    pressKey(viewer.windows.gl, "r");
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, picture), picture))
        << "S did not leave the working copy as it was";

    EXPECT_TRUE(samePixels(saveWith(viewer, "S"), picture)) << "S after r";
    pressKey(viewer.windows.gl, "r");
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, glFirst), glFirst))
        << "S after r did not leave the working copy as it was";
}

TEST(PairviewSaves, ReadOnlyDataDirectoryGivesTheSaveErrorAndTheProgramGoesOn) {
    const cv::Mat picture = quadrantPicture(75, 40);
    Viewer viewer;
    viewer.tree = makeTree(picture);
    fs::permissions(viewer.tree.root, fs::perms::all);
    fs::permissions(viewer.tree.data, fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    viewer.run = startProgram(pairview, viewer.tree, true);
    viewer.windows = waitForViewerWindows("Nolup.jpg", picture.rows);
    ASSERT_FALSE(viewer.windows.gl.empty());

    pressKey(viewer.windows.gl, "s");
    pressKey(viewer.windows.gl, "S");
    pressKey(viewer.windows.gl, "r");
    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, picture), picture))
        << "the viewer stopped answering after a failed save";
    const std::string error = "\n Error! Could not save '../../_Data/example.bmp'\n";
    EXPECT_EQ(readFile(viewer.run.errFile), error + error);
    EXPECT_FALSE(fs::exists(viewer.tree.data + "/example.bmp"));
    EXPECT_TRUE(isRunning(viewer.run.pid));
    pressKey(viewer.windows.gl, "Escape");
    EXPECT_EQ(waitForExit(viewer.run.pid, 10), 0) << readFile(viewer.run.errFile);
}

TEST(PairviewConsole, MenuIsAllTheTerminalShowsBeforeAndAfterKeysAndStaysAfterEsc) {
    const cv::Mat picture = quadrantPicture(75, 40);
    const Tree tree = makeTree(picture);
    const Terminal terminal = startInTerminal(pairview, tree);
    const ViewerWindows windows = waitForViewerWindows("Nolup.jpg", picture.rows);
    ASSERT_FALSE(windows.gl.empty());
    const std::vector<std::string> menu = linesOf(menuOf(75, 40));

    EXPECT_EQ(waitForScreen(terminal, "save OpenGL pic"), menu);
    for (const std::string key : {"r", "R", "x", "s"}) {
        pressKey(windows.gl, key);
        EXPECT_EQ(waitForScreen(terminal, "save OpenGL pic"), menu) << "after " << key;
    }
    pressKey(windows.gl, "Escape");
    EXPECT_EQ(terminalExitStatus(terminal, 10), 0);
    EXPECT_EQ(screenLines(terminal), menu) << "the last menu should stay on the console";
    closeTerminal(terminal);
}

TEST(PairviewConsole, RedirectedMenuHasNoTerminalCodes) {
    const cv::Mat picture = quadrantPicture(64, 48);
    const Viewer viewer = startViewer(pairview, picture);
    ASSERT_FALSE(viewer.windows.gl.empty());
    pressKey(viewer.windows.gl, "x");
    pressKey(viewer.windows.gl, "Escape");
    ASSERT_EQ(waitForExit(viewer.run.pid, 10), 0) << readFile(viewer.run.errFile);

    const std::string out = readFile(viewer.run.outFile);
    EXPECT_EQ(out.find('\033'), std::string::npos);
    ASSERT_GE(out.size(), menuOf(64, 48).size());
    EXPECT_EQ(out.substr(0, menuOf(64, 48).size()), menuOf(64, 48));
    EXPECT_EQ(out.size() % menuOf(64, 48).size(), 0u) << "output holds more than whole menus";
}
