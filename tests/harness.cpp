#include "harness.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static const double patienceSeconds = 15;

// The command that runs a program: the program itself, or a Windows program under wine.
#if defined(PAIRVIEW_RUNNER)
static const bool underWine = true;
// Wine's programs find their server through a folder in the temporary folder, named in the
// prefix: all of them must see the same temporary folder as the server, whatever the tests' is.
// They get the prefix's own.
static std::vector<std::string> commandFor(const std::string& program) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) {
        return {PAIRVIEW_RUNNER, program};
    }
    return {"env", std::string("TMPDIR=") + prefix, PAIRVIEW_RUNNER, program};
}
#else
static const bool underWine = false;
static std::vector<std::string> commandFor(const std::string& program) {
    return {program};
}
#endif

static void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

static bool timeLeft(Clock::time_point deadline) {
    return Clock::now() < deadline;
}

static Clock::time_point deadlineIn(double seconds) {
    return Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
}

[[noreturn]] void execOrDie(const std::vector<std::string>& argv) {
    signal(SIGPIPE, SIG_DFL); // an ignored signal stays ignored across exec
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

pid_t forkEndingWithTest() {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    // A parent that ended before the request took hold is no longer the parent: then the child
    // ends at once, as it would have.
    if (pid == 0 && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)) {
        _exit(125);
    }
    return pid;
}

void seeEndedReadersAsErrors() {
    signal(SIGPIPE, SIG_IGN);
}

static void redirect(int fd, const std::string& path, int flags) {
    const int opened = open(path.c_str(), flags, 0644);
    if (opened >= 0) {
        dup2(opened, fd);
        close(opened);
    }
}

CommandResult runProgram(const std::string& program) {
    return runCommand(commandFor(program));
}

CommandResult runCommand(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {-1, ""};
    }
    const pid_t pid = forkEndingWithTest();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
        execOrDie(argv);
    }
    close(pipeFds[1]);
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            out.append(buffer, size_t(n));
        }
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// ---------------------------------------------------------------------------------------------
// The X server and the temporary trees, both cleaned up when the test process ends.

static pid_t xvfbPid = 0;
static std::vector<std::string> treesMade;
static std::vector<pid_t> programsStarted;
static std::vector<std::string> terminalsStarted;

// A terminal's tmux server leaves this process as it starts, as a daemon does, so the kernel does
// not end it with the test: a watcher does. The watcher is a child that waits for the end of a
// pipe that this process alone holds open, which comes when this process ends, however it ends,
// or closes it; then it ends the server, and with it the program in the terminal.
struct Watcher {
    pid_t pid;
    int holds;
};
static std::map<std::string, Watcher> terminalWatchers; // by the server's socket

static void watchTerminal(const std::string& socket) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != ends[0]) {
                close(fd);
            }
        }
        char none;
        while (read(ends[0], &none, 1) < 0 && errno == EINTR) {
        }
        redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
        redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
        execOrDie({"tmux", "-S", socket, "kill-server"});
    }
    close(ends[0]);
    if (pid < 0) {
        close(ends[1]);
        return;
    }
    terminalWatchers[socket] = Watcher{pid, ends[1]};
}

// The server at `socket` ended: its watcher has nothing left to do.
static void endWatcher(const std::string& socket) {
    const auto watched = terminalWatchers.find(socket);
    if (watched != terminalWatchers.end()) {
        close(watched->second.holds);
        waitpid(watched->second.pid, nullptr, 0);
        terminalWatchers.erase(watched);
    }
}

// What a failed test left running would confuse the next one, which looks for windows by title.
static void endEarlierPrograms() {
    for (pid_t pid : programsStarted) {
        if (isRunning(pid)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    programsStarted.clear();
    for (const std::string& socket : terminalsStarted) {
        runCommand({"tmux", "-S", socket, "kill-server"});
        endWatcher(socket);
    }
    terminalsStarted.clear();
}

static void cleanUp() {
    endEarlierPrograms();
    if (xvfbPid > 0) {
        kill(xvfbPid, SIGTERM);
        waitpid(xvfbPid, nullptr, 0);
    }
    for (const std::string& root : treesMade) {
        std::error_code ignored;
        fs::permissions(root + "/_Data", fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }
}

// Every directory made here is removed when the test process ends, whether its tests passed,
// failed or were skipped.
static std::string makeTempDir() {
    static const bool cleanUpRegistered = std::atexit(cleanUp) == 0;
    (void)cleanUpRegistered;
    std::string name = (fs::temp_directory_path() / "pairview-test-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        return "";
    }
    treesMade.push_back(name);
    return name;
}

static std::string startXvfb() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return "";
    }
    xvfbPid = forkEndingWithTest();
    if (xvfbPid == 0) {
        close(pipeFds[0]);
        redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
        // Depth 24: freeglut finds no GLX visual at lower depths. No reset: by default the
        // server resets whenever its last client leaves, and refuses connections meanwhile.
        execOrDie({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "4096x3072x24",
                   "-nolisten", "tcp", "-noreset"});
    }
    close(pipeFds[1]);
    std::string number;
    char c;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(pipeFds[0]);
    return number.empty() ? "" : ":" + number;
}

const std::string& testDisplay() {
    static std::string display;
    if (display.empty()) {
        display = startXvfb();
        setenv("DISPLAY", display.c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("WINEDEBUG", "-all", 1); // wine's own notes would go into the programs' stderr
        // Qt wants a private runtime directory and complains on standard error without one.
        const std::string runtime = makeTempDir();
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    return display;
}

Tree makeTree(const cv::Mat& picture) {
    Tree tree;
    tree.root = makeTempDir();
    tree.data = tree.root + "/_Data";
    tree.workDir = tree.root + "/a/b";
    fs::create_directories(tree.data);
    fs::create_directories(tree.workDir);
    if (!picture.empty()) {
        std::vector<uchar> png;
        cv::imencode(".png", picture, png);
        writeFile(tree.data + "/Nolup.jpg", std::string(png.begin(), png.end()));
    }
    return tree;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::string> filesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool limitAddressSpaceToUsePlus(size_t marginBytes) {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlimit limit = {rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + marginBytes,
                          RLIM_INFINITY};
    return pages > 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}

bool addressSpaceLimitHolds() {
    const pid_t child = fork();
    if (child == 0) {
        if (!limitAddressSpaceToUsePlus(4 << 20)) {
            _exit(2);
        }
        void* volatile past = std::malloc(size_t(256) << 20);
        _exit(past == nullptr ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------------------------------------
// Processes.

static const uid_t nobody = 65534;

// Qt wants a runtime directory of the user's own, private to that user. It is made here, by
// the test process, so that it is removed with the trees.
static std::string runtimeDirOfNobody() {
    const std::string runtime = makeTempDir();
    if (runtime.empty() || chown(runtime.c_str(), nobody, nobody) != 0 ||
        chmod(runtime.c_str(), 0700) != 0) {
        return "";
    }
    return runtime;
}

// Root may write anywhere; a user without rights is what makes a read-only directory bite.
static void dropRootRights(const std::string& runtimeDir) {
    if (setgid(nobody) != 0 || setuid(nobody) != 0) {
        _exit(125);
    }
    if (!runtimeDir.empty()) {
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    }
}

// The build may lie where only root may go (under /root, say): a program run as a plain user
// is run from a copy in the tree, which the test has opened to others.
static std::string runnableByPlainUser(const std::string& program, const Tree& tree) {
    const std::string copy = tree.root + "/" + fs::path(program).filename().string();
    std::error_code failed;
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing, failed);
    fs::permissions(copy, fs::perms(0755), failed);
    return failed ? program : copy;
}

Started startProgram(const std::string& program, const Tree& tree, bool asPlainUser) {
    testDisplay();
    endEarlierPrograms();
    const bool dropRights = asPlainUser && geteuid() == 0;
    const std::string runnable = dropRights ? runnableByPlainUser(program, tree) : program;
    const std::string runtimeDir = dropRights ? runtimeDirOfNobody() : "";
    Started started{0, tree.root + "/stdout", tree.root + "/stderr"};
    started.pid = fork();
    if (started.pid == 0) {
        setsid();
        if (dropRights) {
            dropRootRights(runtimeDir);
        }
        if (chdir(tree.workDir.c_str()) != 0) {
            _exit(126);
        }
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        redirect(STDOUT_FILENO, started.outFile, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(STDERR_FILENO, started.errFile, O_WRONLY | O_CREAT | O_TRUNC);
        execOrDie(commandFor(runnable));
    }
    programsStarted.push_back(started.pid);
    return started;
}

int waitForExit(pid_t pid, double seconds) {
    const auto deadline = deadlineIn(seconds);
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
        if (!timeLeft(deadline)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        pause(20);
    }
    return ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool isRunning(pid_t pid) {
    // WNOWAIT leaves an ended process to be reaped by waitForExit, with its status.
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// ---------------------------------------------------------------------------------------------
// Windows.

static std::string regexQuoted(const std::string& text) {
    std::string quoted;
    for (char c : text) {
        if (std::string(".^$*+?()[]{}|\\").find(c) != std::string::npos) {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted;
}

static std::vector<std::string> wordsOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

std::vector<std::string> windowsTitled(const std::string& title) {
    testDisplay();
    return wordsOf(
        runCommand({"xdotool", "search", "--onlyvisible", "--name", "^" + regexQuoted(title) + "$"})
            .out);
}

static void moveWindow(const std::string& window, int x, int y) {
    runCommand({"xdotool", "windowmove", "--sync", window, std::to_string(x), std::to_string(y)});
}

// Qt sets the window's process id; freeglut does not.
static bool hasProcessId(const std::string& window) {
    return runCommand({"xdotool", "getwindowpid", window}).status == 0;
}

// Under wine both windows carry the process id; there the OpenCV window is the one made first,
// which has the lower X id.
static ViewerWindows pairedWindows(const std::vector<std::string>& windows) {
    ViewerWindows found;
    if (underWine) {
        if (windows.size() == 2) {
            const bool firstIsOlder =
                std::stoul(windows[0], nullptr, 0) < std::stoul(windows[1], nullptr, 0);
            found.cv = firstIsOlder ? windows[0] : windows[1];
            found.gl = firstIsOlder ? windows[1] : windows[0];
        }
        return found;
    }
    for (const std::string& window : windows) {
        (hasProcessId(window) ? found.cv : found.gl) = window;
    }
    return found;
}

// The first program that wine starts after its server may wait a long while for wine's
// desktop to come up.
static double windowPatienceSeconds() {
    return underWine ? 60 : patienceSeconds;
}

ViewerWindows waitForViewerWindows(const std::string& title, int pictureHeight) {
    const auto deadline = deadlineIn(windowPatienceSeconds());
    ViewerWindows found;
    while (timeLeft(deadline) && (found.gl.empty() || found.cv.empty())) {
        found = pairedWindows(windowsTitled(title));
        if (found.gl.empty() || found.cv.empty()) {
            pause(50);
        }
    }
    if (!found.gl.empty() && !found.cv.empty()) {
        moveWindow(found.gl, 10, 10);
        moveWindow(found.cv, 10, 10 + pictureHeight + 40);
    }
    return found;
}

Viewer startViewer(const std::string& program, const cv::Mat& picture) {
    Viewer viewer;
    viewer.tree = makeTree(picture);
    viewer.run = startProgram(program, viewer.tree);
    viewer.windows = waitForViewerWindows("Nolup.jpg", picture.rows);
    return viewer;
}

cv::Mat saveWith(const Viewer& viewer, const std::string& key, const std::string& name) {
    const std::string file = viewer.tree.data + "/" + name;
    fs::remove(file);
    pressKey(viewer.windows.gl, key);
    return waitForFile(file) ? cv::imread(file, cv::IMREAD_UNCHANGED) : cv::Mat();
}

std::string waitForWindow(const std::string& title) {
    const auto deadline = deadlineIn(windowPatienceSeconds());
    while (timeLeft(deadline)) {
        const std::vector<std::string> windows = windowsTitled(title);
        if (!windows.empty()) {
            moveWindow(windows.front(), 10, 10);
            return windows.front();
        }
        pause(50);
    }
    return "";
}

cv::Mat captureWindow(const std::string& window) {
    const std::string png = runCommand({"import", "-window", window, "png:-"}).out;
    if (png.empty()) {
        return cv::Mat();
    }
    return cv::imdecode(std::vector<uchar>(png.begin(), png.end()), cv::IMREAD_COLOR);
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() &&
           (a.empty() || cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0);
}

// Reads the window back until `wanted` holds of what it shows, or patience runs out.
static cv::Mat captureUntil(const std::string& window,
                            const std::function<bool(const cv::Mat&)>& wanted) {
    const auto deadline = deadlineIn(patienceSeconds);
    cv::Mat shown = captureWindow(window);
    while (!wanted(shown) && timeLeft(deadline)) {
        pause(50);
        shown = captureWindow(window);
    }
    return shown;
}

cv::Mat waitForPixels(const std::string& window, const cv::Mat& expected) {
    return captureUntil(window, [&](const cv::Mat& shown) { return samePixels(shown, expected); });
}

void pressKey(const std::string& window, const std::string& key) {
    runCommand({"xdotool", "windowfocus", "--sync", window, "key", key});
}

bool waitForFile(const std::string& path) {
    const auto deadline = deadlineIn(patienceSeconds);
    while (!fs::exists(path)) {
        if (!timeLeft(deadline)) {
            return false;
        }
        pause(20);
    }
    return true;
}

cv::Mat waitForPictureInside(const std::string& window, const cv::Mat& picture) {
    return captureUntil(window, [&](const cv::Mat& shown) { return showsInside(shown, picture); });
}

bool showsInside(const cv::Mat& shown, const cv::Mat& picture) {
    if (shown.empty() || shown.cols < picture.cols || shown.rows < picture.rows) {
        return false;
    }
    // matchTemplate finds the best place in floating point; the pixels there are then compared
    // exactly.
    cv::Mat difference;
    cv::matchTemplate(shown, picture, difference, cv::TM_SQDIFF);
    cv::Point best;
    cv::minMaxLoc(difference, nullptr, nullptr, &best);
    return samePixels(shown(cv::Rect(best, picture.size())), picture);
}

cv::Mat flippedAndExchanged(const cv::Mat& picture) {
    cv::Mat flipped, exchanged;
    cv::flip(picture, flipped, 0);
    cv::cvtColor(flipped, exchanged, cv::COLOR_BGR2RGB);
    return exchanged;
}

cv::Mat quadrantPicture(int width, int height) {
    const cv::Scalar red(0, 0, 255), blue(255, 0, 0), green(0, 255, 0), white(255, 255, 255);
    cv::Mat picture(height, width, CV_8UC3, white);
    const int midX = (width + 1) / 2, midY = (height + 1) / 2;
    picture(cv::Rect(0, 0, midX, midY)) = red;
    picture(cv::Rect(midX, 0, width - midX, midY)) = blue;
    picture(cv::Rect(0, midY, midX, height - midY)) = green;
    picture.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 0);
    return picture;
}

// ---------------------------------------------------------------------------------------------
// The terminal.

static std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

Terminal startInTerminal(const std::string& program, const Tree& tree, int columns, int lines) {
    testDisplay();
    endEarlierPrograms();
    Terminal terminal{tree.root + "/tmux.socket", tree.root + "/status"};
    // The shell stays on after the program so that its last screen can still be read.
    std::string command;
    for (const std::string& word : commandFor(program)) {
        command += shellQuoted(word) + " ";
    }
    command += "; echo $? > " + shellQuoted(terminal.statusFile) + "; exec sleep 3600";
    runCommand({"tmux", "-S", terminal.socket, "-f", "/dev/null", "new-session", "-d", "-x",
                std::to_string(columns), "-y", std::to_string(lines), "-c", tree.workDir, command});
    terminalsStarted.push_back(terminal.socket);
    watchTerminal(terminal.socket);
    return terminal;
}

std::string replaced(std::string text, const std::string& mark, const std::string& by) {
    for (size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + by.size())) {
        text.replace(at, mark.size(), by);
    }
    return text;
}

std::string exerciseWithMapping(std::string shipped, const std::string& fromI,
                                const std::string& fromK) {
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"fromI = i;", fromI}, {"fromK = k;", fromK}}) {
        shipped.replace(shipped.find(from), from.size(), to);
    }
    return shipped;
}

std::string chromiumProgram() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        const CommandResult found = runCommand({"sh", "-c", std::string("command -v ") + name});
        if (found.status == 0) {
            return linesOf(found.out)[0];
        }
    }
    return "";
}

std::vector<std::string> headlessChromium(const std::string& program, const std::string& profile,
                                          const std::string& size) {
    std::vector<std::string> argv = {program,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--force-color-profile=srgb",
                                     "--hide-scrollbars",
                                     "--force-device-scale-factor=1",
                                     "--user-data-dir=" + profile,
                                     "--window-size=" + size};
    if (geteuid() == 0) {
        argv.insert(argv.begin() + 1, "--no-sandbox");
    }
    return argv;
}

std::string consoleText(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            plain += text[i];
        }
    }
    return plain;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    if (!text.empty() && text.back() == '\n') {
        lines.push_back("");
    }
    return lines;
}

std::vector<std::string> screenLines(const Terminal& terminal) {
    std::vector<std::string> lines =
        linesOf(runCommand({"tmux", "-S", terminal.socket, "capture-pane", "-p"}).out);
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

std::vector<std::string> waitForScreen(const Terminal& terminal, const std::string& text) {
    const auto deadline = deadlineIn(patienceSeconds);
    std::vector<std::string> lines = screenLines(terminal);
    auto shows = [&] {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    while (!shows() && timeLeft(deadline)) {
        pause(50);
        lines = screenLines(terminal);
    }
    return lines;
}

std::vector<std::string> waitForScreenLines(const Terminal& terminal,
                                            const std::vector<std::string>& expected) {
    const auto deadline = deadlineIn(patienceSeconds);
    std::vector<std::string> lines = screenLines(terminal);
    while (lines != expected && timeLeft(deadline)) {
        pause(50);
        lines = screenLines(terminal);
    }
    return lines;
}

void typeInTerminal(const Terminal& terminal, const std::string& key) {
    runCommand({"tmux", "-S", terminal.socket, "send-keys", key});
}

int terminalExitStatus(const Terminal& terminal, double seconds) {
    const auto deadline = deadlineIn(seconds);
    while (timeLeft(deadline)) {
        const std::string status = readFile(terminal.statusFile);
        if (!status.empty() && status.back() == '\n') {
            return std::atoi(status.c_str());
        }
        pause(20);
    }
    return -1;
}

void closeTerminal(const Terminal& terminal) {
    runCommand({"tmux", "-S", terminal.socket, "kill-server"});
    endWatcher(terminal.socket);
}

int listenOnLoopback(int& port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 16);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

int connectionsSeen(int listener) {
    int seen = 0;
    for (int connection; (connection = accept(listener, nullptr, nullptr)) >= 0; ++seen) {
        close(connection);
    }
    return seen;
}

// The last core this process may run on.
int lastCore() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    int last = 0;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        last = CPU_ISSET(core, &allowed) ? core : last;
    }
    return last;
}

// `count` processes that do nothing but compute, on `core` alone, each in a session of its own:
// the scheduler shares a core out by session first, so each takes as much of it as a whole
// class check does, as on a machine busy with other users' work.
std::vector<pid_t> keepCoreBusy(int core, int count) {
    std::vector<pid_t> busy;
    for (int started = 0; started < count; ++started) {
        const pid_t pid = fork();
        if (pid == 0) {
            setsid();
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(core, &one);
            sched_setaffinity(0, sizeof one, &one);
            alarm(300); // and ends by itself, should the test never end it
            for (volatile unsigned long spin = 0;; spin = spin + 1) {
            }
        }
        if (pid > 0) {
            busy.push_back(pid);
        }
    }
    return busy;
}

void endAll(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}
