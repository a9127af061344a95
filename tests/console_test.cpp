// The console layer on a real pseudo-terminal, and without any terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "harness.h"
#include "platform.h"

// Goes field by field because a memcmp over the whole struct would also compare padding bytes,
// whose values are unspecified. Line speeds are not compared.
static bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Settings that cannot be read count as echo off.
static bool echoes(int terminal) {
    termios settings;
    return tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// Waits until the terminal's echo is `on`, as the process on the other side sets it.
static bool waitForEcho(int terminal, bool on) {
    // 500 tries, 10 ms apart, give the other side about five seconds.
    for (int tries = 0; tries < 500; ++tries) {
        if (echoes(terminal) == on) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

static std::string readAll(int terminal) {
    std::string text;
    char buffer[256];
    ssize_t n;
    // A pipe ends with 0 once every write end is closed; a pseudo-terminal's master side fails
    // with EIO on Linux once the child's side is closed. Both end the loop, so call this after the
    // child has exited.
    while ((n = read(terminal, buffer, sizeof buffer)) > 0) {
        text.append(buffer, size_t(n));
    }
    return text;
}

TEST(ConsoleWaitKey, OnATerminalTakesOneKeyWithoutEchoAndRestoresTheSettings) {
    int terminal;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        termios before, after;
        tcgetattr(STDIN_FILENO, &before);
        consoleWaitKey();
        tcgetattr(STDIN_FILENO, &after);
        // The rest of the line is still there for whoever reads next.
        char rest[16] = {};
        // The key wait takes "x", so this should get "yz\n".
        if (std::fgets(rest, sizeof rest, stdin) == nullptr) {
            _exit(3);
        }
        std::printf("rest=%s", rest);
        std::printf(sameSettings(before, after) ? "restored\n" : "changed\n");
        std::fflush(stdout);
        // _exit keeps the child from running on into the parent's tests and skips stdio flushing,
        // hence the fflush before it.
        _exit(0);
    }
    // The terminal echoes input as it arrives, so an "x" written before echo is off would show up
    // in the output.
    ASSERT_TRUE(waitForEcho(terminal, false)) << "the wait did not turn echo off";
    ASSERT_EQ(write(terminal, "x", 1), 1);
    ASSERT_TRUE(waitForEcho(terminal, true)) << "echo was not turned on again";
    ASSERT_EQ(write(terminal, "yz\n", 3), 3);
    EXPECT_EQ(waitForExit(child, 10), 0);

    const std::string shown = readAll(terminal);
    EXPECT_EQ(shown.find('x'), std::string::npos) << "the key was echoed: " << shown;
    // The terminal echoes "yz" too; the "rest=" prefix proves that the child read it.
    EXPECT_NE(shown.find("rest=yz"), std::string::npos) << shown;
    EXPECT_NE(shown.find("restored"), std::string::npos) << shown;
    close(terminal);
}

TEST(ConsoleWaitKey, WithoutATerminalReturnsAtOnce) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid(); // leaves the controlling terminal behind
        consoleWaitKey();
        _exit(0);
    }
    EXPECT_EQ(waitForExit(child, 5), 0) << "the wait blocked without a terminal";
}

TEST(ConsoleClear, ClearsATerminalAndWritesNothingIntoAPipe) {
    int terminal;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        consoleClear();
        // The bar marks where the clearing output ends.
        std::printf("|");
        std::fflush(stdout);
        _exit(0);
    }
    EXPECT_EQ(waitForExit(child, 5), 0);
    EXPECT_EQ(readAll(terminal), "\033[H\033[2J\033[3J|");
    close(terminal);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        consoleClear();
        std::printf("|");
        std::fflush(stdout);
        _exit(0);
    }
    // While the parent holds this write end, readAll would never see the end of the pipe.
    close(pipeFds[1]);
    EXPECT_EQ(waitForExit(writer, 5), 0);
    EXPECT_EQ(readAll(pipeFds[0]), "|");
    close(pipeFds[0]);
}
