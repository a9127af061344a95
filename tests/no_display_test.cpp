// All three programs, started where no window can be opened (DISPLAY unset, or naming a server
// that is not there): one error that names the display, no abort, and exit status 1 after a
// key (at once where there is no terminal to take one).
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "harness.h"

namespace fs = std::filesystem;

// A display number that no X server of this machine answers to.
static std::string absentDisplay() {
    for (int number = 900;; ++number) {
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (access(lock.c_str(), F_OK) != 0 && access(socket.c_str(), F_OK) != 0) {
            return ":" + std::to_string(number);
        }
    }
}

struct NoDisplayCase {
    std::string program;
    bool displaySet; // DISPLAY names an absent server; otherwise it is unset
};

// The error's one line; the programs write it between two line ends.
static std::string errorLine(const NoDisplayCase& c, const std::string& display) {
    return c.displaySet ? "Error! Cannot open the display '" + display +
                              "' for the windows. Press any key to exit."
                        : "Error! No display to open the windows on: DISPLAY is not set."
                          " Press any key to exit.";
}

class NoDisplay : public testing::TestWithParam<NoDisplayCase> {
  protected:
    // The programs inherit this process's environment, which the harness's own display is
    // set in first.
    void SetUp() override {
        testDisplay();
        display = absentDisplay();
        if (GetParam().displaySet) {
            setenv("DISPLAY", display.c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    void TearDown() override {
        setenv("DISPLAY", testDisplay().c_str(), 1);
    }
    std::string display;
};

TEST_P(NoDisplay, WithoutATerminalSaysSoAndEndsWithStatusOne) {
    const Tree tree = makeTree(quadrantPicture(16, 8));
    const Started run = startProgram(GetParam().program, tree);
    EXPECT_EQ(waitForExit(run.pid, 10), 1) << "an abort or a crash would not exit with 1";
    EXPECT_EQ(readFile(run.errFile), "\n" + errorLine(GetParam(), display) + "\n");
    EXPECT_EQ(readFile(run.outFile), "");
}

TEST_P(NoDisplay, InATerminalWaitsForAKeyThenEndsWithStatusOne) {
    const Tree tree = makeTree(quadrantPicture(16, 8));
    const Terminal terminal = startInTerminal(GetParam().program, tree);

    EXPECT_EQ(waitForScreen(terminal, "Error!"),
              std::vector<std::string>({"", errorLine(GetParam(), display)}));
    EXPECT_EQ(terminalExitStatus(terminal, 0.5), -1) << "it should wait for a key";
    typeInTerminal(terminal, "q");
    EXPECT_EQ(terminalExitStatus(terminal, 10), 1);
    closeTerminal(terminal);
}

// Where the picture cannot be loaded that is said first, as before: the display is looked at
// only once there is a picture to show.
TEST_P(NoDisplay, AMissingPictureIsReportedFirst) {
    const Tree tree = makeTree(cv::Mat());
    const Started run = startProgram(GetParam().program, tree);
    EXPECT_EQ(waitForExit(run.pid, 10), 1);
    EXPECT_EQ(readFile(run.errFile), "\nError! Press any key to exit.\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, NoDisplay,
                         testing::Values(NoDisplayCase{PAIRVIEW_PROGRAM, false},
                                         NoDisplayCase{PAIRVIEW_PROGRAM, true},
                                         NoDisplayCase{PAIRVIEW_BLANK_PROGRAM, false},
                                         NoDisplayCase{PAIRVIEW_BLANK_PROGRAM, true},
                                         NoDisplayCase{SOLOVIEW_PROGRAM, false},
                                         NoDisplayCase{SOLOVIEW_PROGRAM, true}),
                         [](const testing::TestParamInfo<NoDisplayCase>& info) {
                             const std::string name = fs::path(info.param.program).filename();
                             return name + (info.param.displaySet ? "_AbsentServer" : "_Unset");
                         });
