// The few things the programs do differently on Linux than on the desktop they were first
// written for: where the data directory is, how the console is cleared, how a key is read
// from the console, how to tell that no window can be opened. Everything here is for a
// program started from a terminal on an X11 desktop.
#pragma once

#include <string>

// Prefix of every data file: the programs are started two directory levels below _Data.
// A file path is this prefix followed by a file name.
inline const std::string dataDir = "../../_Data/";

// Clears the console before a menu is printed. Writes the terminal's clear sequence
// (home, clear screen, clear scroll-back) only when standard output is a terminal; when it is
// a file or a pipe nothing is written, so that a redirected menu stays readable.
void consoleClear();

// Waits for one key press on the console (the controlling terminal), read without echo and
// without waiting for Enter; the terminal's settings are restored before it returns.
// Returns at once when the process has no controlling terminal (a script, CI), so that an
// error path never blocks a process nobody can answer.
void consoleWaitKey();

// Checks, before the first window is made, that windows can be opened: the window libraries
// end the process with an abort and a misleading text when they cannot reach the display.
// Returns "" when the display answers; otherwise the error text to show, which names the
// display (or says that none is set).
std::string displayError();

// Writes `message` to standard error, waits for a console key so that it can be read, and
// ends the process with `status`. The one way the programs give up.
[[noreturn]] void exitAfterKey(const char* message, int status);
