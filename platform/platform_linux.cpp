#include "platform.h"

#include <X11/Xlib.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

void consoleClear() {
    if (isatty(STDOUT_FILENO)) {
        std::fputs("\033[H\033[2J\033[3J", stdout);
    }
}

static void readOneByte(int tty) {
    char key;
    while (read(tty, &key, 1) < 0 && errno == EINTR) {
    }
}

void consoleWaitKey() {
    // Flush first: the text the user is asked to read must be on the screen before we block.
    std::fflush(stdout);
    std::fflush(stderr);

    // /dev/tty rather than standard input: the key comes from the person at the console even
    // when standard input is redirected.
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        return;
    }
    termios saved;
    if (tcgetattr(tty, &saved) == 0) {
        termios raw = saved;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(tty, TCSANOW, &raw) == 0) {
            readOneByte(tty);
            tcsetattr(tty, TCSANOW, &saved);
        }
    }
    close(tty);
}

std::string displayError() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return "\nError! No display to open the windows on: DISPLAY is not set."
               " Press any key to exit.\n";
    }
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        return std::string("\nError! Cannot open the display '") + name +
               "' for the windows. Press any key to exit.\n";
    }
    XCloseDisplay(display);
    return "";
}

static bool writeAll(int fd, const std::vector<unsigned char>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR) {
            return false;
        }
        done += n > 0 ? size_t(n) : 0;
    }
    return true;
}

// mkstemp creates the file readable by its owner alone; give it the mode a plain new file gets.
static mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A name of fixed length, so that it fits wherever the file's own name fits.
static std::string temporaryNameBeside(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    return directory + "/.saving-XXXXXX";
}

bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::string tempName = temporaryNameBeside(path);
    const int fd = mkstemp(tempName.data());
    if (fd < 0) {
        return false;
    }
    const bool written = fchmod(fd, newFileMode()) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (written && closed && rename(tempName.c_str(), path.c_str()) == 0) {
        return true;
    }
    unlink(tempName.c_str());
    return false;
}
