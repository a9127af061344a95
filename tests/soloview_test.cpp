// soloview: one window titled with the picture's path, showing the picture until a key.
#include <gtest/gtest.h>

#include "harness.h"

// The test finds the window by this exact text, so it has to match the program's title to the
// letter, forward slashes included.
static const std::string title = "../../_Data/Nolup.jpg";

TEST(Soloview, ShowsThePictureInAWindowTitledWithItsPathUntilAKey) {
    const cv::Mat picture = quadrantPicture(321, 241);
    const Tree tree = makeTree(picture);
    const Started run = startProgram(SOLOVIEW_PROGRAM, tree);
    const std::string window = waitForWindow(title);
    ASSERT_FALSE(window.empty()) << "no window titled " << title;
    EXPECT_EQ(windowsTitled(title).size(), 1u);

    const cv::Mat shown = waitForPictureInside(window, picture);
    EXPECT_TRUE(showsInside(shown, picture));
    EXPECT_EQ(shown.size(), picture.size()) << "the window has a toolbar or a status bar";
    // This is asked before the key is sent, so that the exit with 0 further down can be put down
    // to the key.
    EXPECT_TRUE(isRunning(run.pid));
    pressKey(window, "a");
    EXPECT_EQ(waitForExit(run.pid, 10), 0);
    EXPECT_TRUE(windowsTitled(title).empty());
    EXPECT_EQ(readFile(run.outFile), "");
}
