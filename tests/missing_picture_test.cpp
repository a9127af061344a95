// All three programs, started where there is no picture: the error on the console, no window,
// and exit status 1 after a key (at once where there is no terminal to take one).
#include <gtest/gtest.h>

#include "harness.h"

static bool anyWindowOpen() {
    return !windowsTitled("Nolup.jpg").empty() || !windowsTitled("../../_Data/Nolup.jpg").empty();
}

class MissingPicture : public testing::TestWithParam<std::string> {};

TEST_P(MissingPicture, ErrorOnTheConsoleNoWindowAndStatusOneAfterAKey) {
    const Tree tree = makeTree(cv::Mat());
    const Terminal terminal = startInTerminal(GetParam(), tree);

    EXPECT_EQ(waitForScreen(terminal, "Error!"),
              std::vector<std::string>({"", "Error! Press any key to exit."}));
    EXPECT_EQ(terminalExitStatus(terminal, 0.5), -1) << "it should wait for a key";
    EXPECT_FALSE(anyWindowOpen());
    typeInTerminal(terminal, "q");
    EXPECT_EQ(terminalExitStatus(terminal, 10), 1);
    closeTerminal(terminal);
}

TEST_P(MissingPicture, WithoutATerminalEndsAtOnceWithStatusOne) {
    const Tree tree = makeTree(cv::Mat());
    const Started run = startProgram(GetParam(), tree);
    EXPECT_EQ(waitForExit(run.pid, 10), 1);
    EXPECT_EQ(readFile(run.errFile), "\nError! Press any key to exit.\n");
    EXPECT_EQ(readFile(run.outFile), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, MissingPicture,
                         testing::Values(PAIRVIEW_PROGRAM, PAIRVIEW_BLANK_PROGRAM,
                                         SOLOVIEW_PROGRAM));
