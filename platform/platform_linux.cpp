#include "platform.h"

#include <X11/Xlib.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

void exitAfterKey(const char* message, int status) {
    std::fflush(stdout);
    std::fputs(message, stderr);
    consoleWaitKey();
    std::exit(status);
}
