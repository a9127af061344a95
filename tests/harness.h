// Runs the real programs as a user would: under a private Xvfb server with Mesa's software GL,
// keys pressed in their windows with xdotool, the windows' pixels read back with ImageMagick,
// and the console read through tmux, a real terminal. Built with PAIRVIEW_RUNNER (the path of
// wine), it runs the Windows programs of a cross-build the same way, through wine.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include <opencv2/core.hpp>

// Output and exit status of a command run to its end.
struct CommandResult {
    int status; // exit status, or -1 when it did not exit normally
    std::string out;
};

// Runs `argv` (searched on PATH) and collects its standard output; standard error is dropped.
CommandResult runCommand(const std::vector<std::string>& argv);
// Runs one of the project's programs so: itself, or under wine where the harness is built to
// run the Windows programs (PAIRVIEW_RUNNER).
CommandResult runProgram(const std::string& program);

// The X display of this test process's own Xvfb server, started on first use and stopped when
// the process ends; also set as DISPLAY in the environment.
const std::string& testDisplay();

// A fresh directory tree T with T/_Data and the working directory T/a/b. When `picture` is not
// empty it is written to T/_Data/Nolup.jpg as PNG content (OpenCV reads by content), so that
// everything read back can be compared exactly.
struct Tree {
    std::string root, data, workDir;
};
Tree makeTree(const cv::Mat& picture);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// The names of the entries of `directory`, sorted.
std::vector<std::string> filesIn(const std::string& directory);

// Cuts this process's address space down to what it uses now plus `marginBytes`, so that a
// larger allocation fails. Returns false if the limit could not be set.
bool limitAddressSpaceToUsePlus(size_t marginBytes);
// Whether the kernel holds that limit here: an emulator such as qemu-user ignores it.
bool addressSpaceLimitHolds();

// A listener on 127.0.0.1, on a port of the kernel's choosing (set in `port`), that takes
// connections without waiting; connectionsSeen() counts those made to it so far. Hostile code
// is told the port to show that it cannot reach the machine's network.
int listenOnLoopback(int& port);
int connectionsSeen(int listener);

// Starts `program` in `workDir`, in a session of its own (so without a controlling terminal),
// with its standard output and standard error going to files in the tree's root. With
// `asPlainUser` a test run as root runs the program as user nobody, to whom file permissions
// apply (the tree must then be open to others).
struct Started {
    pid_t pid;
    std::string outFile, errFile;
};
Started startProgram(const std::string& program, const Tree& tree, bool asPlainUser = false);

// In a child just forked: becomes `argv`, its program found on the PATH, or ends with 127. SIGPIPE
// is back at its default in it, whatever this process does with it.
[[noreturn]] void execOrDie(const std::vector<std::string>& argv);

// Forks a child that ends with this test process however the process ends, by SIGKILL too, which
// leaves it no handler to run: the kernel sends the child SIGKILL once the thread that forked it
// has ended (so fork from the test's own thread, not from one that ends before the child
// should). In the child: execOrDie, or _exit. A server or a browser a test starts is started so.
pid_t forkEndingWithTest();

// Makes a write to a pipe or socket whose reader has ended fail with EPIPE in this process rather
// than end it with SIGPIPE, before its test could report anything or end what it started (a
// browser that ended does so to the pipe of its DevTools).
void seeEndedReadersAsErrors();

// Waits up to `seconds` for `pid` to end: its exit status, or -1 if it did not end in time or
// was killed. A process still running after that is killed.
int waitForExit(pid_t pid, double seconds);
bool isRunning(pid_t pid);

// The top-level windows titled `title`, as X window ids.
std::vector<std::string> windowsTitled(const std::string& title);

// The two windows of a viewer: the GL window (freeglut) and the OpenCV window (Qt, the one of
// them that carries the process id; under wine, the one made first). Waits for both; empty ids
// if they do not appear. They are moved apart, one above the other, so that neither covers the
// other when read back.
struct ViewerWindows {
    std::string gl, cv;
};
ViewerWindows waitForViewerWindows(const std::string& title, int pictureHeight);

// A viewer program started on `picture` in a fresh tree, its two windows found.
struct Viewer {
    Tree tree;
    Started run;
    ViewerWindows windows;
};
Viewer startViewer(const std::string& program, const cv::Mat& picture);

// Presses `key` in the viewer's GL window and waits for the file `name` in the data directory
// that it saves; any earlier file of that name is removed first. The saved picture, or an
// empty one if none came.
cv::Mat saveWith(const Viewer& viewer, const std::string& key, const std::string& name);

// Waits for one window titled `title` and moves it fully on screen; empty if none appears.
std::string waitForWindow(const std::string& title);

// The pixels of a window as the screen shows them, 8-bit BGR.
cv::Mat captureWindow(const std::string& window);

// Waits until the window shows `expected` exactly; returns what it showed last.
cv::Mat waitForPixels(const std::string& window, const cv::Mat& expected);

// A window may be larger than the picture it shows (Qt's windows have a least size): whether
// `picture` stands somewhere in `shown`, pixel for pixel, and a wait until it does.
bool showsInside(const cv::Mat& shown, const cv::Mat& picture);
cv::Mat waitForPictureInside(const std::string& window, const cv::Mat& picture);

// Gives the window the focus and types `key` (an xdotool key name: "r", "S", "Escape").
void pressKey(const std::string& window, const std::string& key);

// Waits until `path` exists and its content stops changing.
bool waitForFile(const std::string& path);

bool samePixels(const cv::Mat& a, const cv::Mat& b);

// The picture as OpenGL draws it from bytes in OpenCV order: upside down, red and blue
// exchanged.
cv::Mat flippedAndExchanged(const cv::Mat& picture);

// A picture without any symmetry: four quadrants of distinct pure colours and a marked
// corner, so that every combination of flips and channel exchanges looks different.
cv::Mat quadrantPicture(int width, int height);

// A program run in a real terminal (tmux), `columns` x `lines` characters.
struct Terminal {
    std::string socket, statusFile;
};
Terminal startInTerminal(const std::string& program, const Tree& tree, int columns = 100,
                         int lines = 30);
// The terminal's screen, one string per line, trailing blanks removed.
std::vector<std::string> screenLines(const Terminal& terminal);
// Waits until the screen shows `text` somewhere; returns the screen as last read.
std::vector<std::string> waitForScreen(const Terminal& terminal, const std::string& text);
// Waits until the screen shows `expected` and nothing else (wine draws its console slowly, so a
// text seen may not be whole yet); returns the screen as last read.
std::vector<std::string> waitForScreenLines(const Terminal& terminal,
                                            const std::vector<std::string>& expected);
void typeInTerminal(const Terminal& terminal, const std::string& key);
// Waits up to `seconds` for the program in the terminal to end: its exit status, or -1.
int terminalExitStatus(const Terminal& terminal, double seconds);
void closeTerminal(const Terminal& terminal);

// `text` with every `mark` in it replaced by `by`.
std::string replaced(std::string text, const std::string& mark, const std::string& by);

// The exercise's text `shipped` with its row and channel mapping lines set to `fromI` and
// `fromK` (such as "fromI = H - 1 - i;"), as a student fills them in.
std::string exerciseWithMapping(std::string shipped, const std::string& fromI,
                                const std::string& fromK);

// The Chromium on the PATH, or "" when there is none.
std::string chromiumProgram();

// `program` started headless, quiet on the network, with pixels as a page gives them, its
// profile in `profile` and a window of `size` ("1200,1000"); without its own sandbox as root,
// where it will not start with it.
std::vector<std::string> headlessChromium(const std::string& program, const std::string& profile,
                                          const std::string& size);

// A program's console output with Windows line ends ("\r\n") made plain ones.
std::string consoleText(const std::string& text);

// `text` as a terminal shows it from the top-left corner: lines split at "\n", trailing
// blanks removed.
std::vector<std::string> linesOf(const std::string& text);

// The last core this process may run on.
int lastCore();
// `count` processes that do nothing but compute, on `core` alone, each in a session of its own:
// the scheduler shares a core out by session first, so each takes as much of it as a whole
// check does, as on a machine busy with other users' work. Each ends by itself after 300 s.
std::vector<pid_t> keepCoreBusy(int core, int count);
// Ends the processes `pids` and waits for them.
void endAll(const std::vector<pid_t>& pids);
