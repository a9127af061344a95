// The exercise build as shipped: the shared viewer with a conversion that changes nothing,
// its own menu and its JPEG output.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "harness.h"

static const std::string pairviewBlank = PAIRVIEW_BLANK_PROGRAM;

static const char menu[] = "\n Load / store pic with OpenCV, show it with OpenGL:\n"
                           "\n Keep OpenGL window active and press\n"
                           "\n <ESC> to quit "
                           "\n  r       toggle BGR (OpenCV) / RGB (OpenGL)"
                           "\n  s       save OpenCV pic as 'example.jpg'"
                           "\n  S       save OpenGL pic as 'example.jpg'";

// JPEG gives a picture back close to, not equal to, what it was given: the pure colours and
// hard edges of the test picture come back at about 26 dB. A flipped or colour-exchanged
// picture is far off (under 10 dB).
static bool closeAsJpeg(const cv::Mat& saved, const cv::Mat& picture) {
    return saved.size() == picture.size() && saved.type() == picture.type() &&
           cv::PSNR(saved, picture) > 20;
}

TEST(PairviewBlank, ShowsTheLoadedBytesHoweverOftenRIsPressed) {
    // 75 pixels: rows of 225 bytes, padded, yet no warning and no key wait.
    const cv::Mat picture = quadrantPicture(75, 40);
    const cv::Mat glView = flippedAndExchanged(picture);
    const Viewer viewer = startViewer(pairviewBlank, picture);
    ASSERT_FALSE(viewer.windows.gl.empty());

    EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, glView), glView)) << "at start";
    EXPECT_TRUE(showsInside(waitForPictureInside(viewer.windows.cv, picture), picture));
    for (int presses = 1; presses <= 3; ++presses) {
        pressKey(viewer.windows.gl, "r");
        pressKey(viewer.windows.gl, "x"); // a key after the redraw, to know it has happened
        EXPECT_TRUE(samePixels(captureWindow(viewer.windows.gl), glView))
            << "after " << presses << " r";
    }
    pressKey(viewer.windows.gl, "Escape");
    EXPECT_EQ(waitForExit(viewer.run.pid, 10), 0) << readFile(viewer.run.errFile);
    EXPECT_EQ(readFile(viewer.run.errFile), "") << "no warning for a padded width";
}

TEST(PairviewBlank, BothSavesLeaveTheLoadedPictureInExampleJpgAndTheViewUnchanged) {
    const cv::Mat picture = quadrantPicture(75, 40);
    const cv::Mat glView = flippedAndExchanged(picture);
    const Viewer viewer = startViewer(pairviewBlank, picture);
    ASSERT_FALSE(viewer.windows.gl.empty());
    ASSERT_TRUE(samePixels(waitForPixels(viewer.windows.gl, glView), glView));

    for (const std::string key : {"s", "S"}) {
        EXPECT_TRUE(closeAsJpeg(saveWith(viewer, key, "example.jpg"), picture)) << key;
        pressKey(viewer.windows.gl, "r");
        EXPECT_TRUE(samePixels(waitForPixels(viewer.windows.gl, glView), glView))
            << "the view changed after " << key;
    }
}

TEST(PairviewBlank, MenuIsExactlyItsSixLinesOnTheTerminal) {
    const cv::Mat picture = quadrantPicture(75, 40);
    const Tree tree = makeTree(picture);
    const Terminal terminal = startInTerminal(pairviewBlank, tree);
    const ViewerWindows windows = waitForViewerWindows("Nolup.jpg", picture.rows);
    ASSERT_FALSE(windows.gl.empty());

    EXPECT_EQ(waitForScreen(terminal, "save OpenGL pic"), linesOf(menu));
    pressKey(windows.gl, "r");
    EXPECT_EQ(waitForScreen(terminal, "save OpenGL pic"), linesOf(menu)) << "after r";
    pressKey(windows.gl, "Escape");
    EXPECT_EQ(terminalExitStatus(terminal, 10), 0) << testing::PrintToString(screenLines(terminal));
    closeTerminal(terminal);
}
