#include "platform.h"

#include <algorithm>
#include <conio.h>
#include <cstdio>
#include <cstdlib>
#include <windows.h>

void consoleClear() {
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(console, &screen)) {
        return; // a file or a pipe
    }
    std::fflush(stdout);
    const DWORD cells = DWORD(screen.dwSize.X) * DWORD(screen.dwSize.Y);
    const COORD home = {0, 0};
    DWORD done;
    FillConsoleOutputCharacterA(console, ' ', cells, home, &done);
    FillConsoleOutputAttribute(console, screen.wAttributes, cells, home, &done);
    SetConsoleCursorPosition(console, home);
}

void consoleWaitKey() {
    // Flush first: the text the user is asked to read must be on the screen before we block.
    std::fflush(stdout);
    std::fflush(stderr);
    // _getch reads the console itself, without echo, even when standard input is redirected;
    // without a console it returns at once.
    _getch();
}

std::string displayError() {
    return "";
}

static std::wstring widened(const std::string& path) {
    const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? size_t(length) : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
    wide.resize(wide.size() - 1); // without the terminator
    return wide;
}

static std::wstring temporaryNameBeside(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring directory = slash == std::wstring::npos ? L"." : path.substr(0, slash);
    return directory + L"\\.saving-" + std::to_wstring(GetCurrentProcessId());
}

static bool writeAll(HANDLE file, const std::vector<unsigned char>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

// The C runtime's rename will not move a file onto an existing one; MoveFileExW does, and with
// MOVEFILE_WRITE_THROUGH it returns only once the move is on the disk.
bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    const std::wstring target = widened(path);
    const std::wstring tempName = temporaryNameBeside(target);
    HANDLE file = CreateFileW(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool written = writeAll(file, bytes) && FlushFileBuffers(file);
    const bool closed = CloseHandle(file);
    if (written && closed &&
        MoveFileExW(tempName.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    DeleteFileW(tempName.c_str());
    return false;
}

ApartRun runApart(const std::function<void(const HandBack& handBack)>& work, TimeBounds) {
    ApartRun run{0, 0, false, false, 0, "", ""};
    const double start = processorSeconds();
    work([&run](const unsigned char* bytes, size_t size) {
        run.results.append(reinterpret_cast<const char*>(bytes), size);
    });
    run.processorSeconds = processorSeconds() - start;
    return run;
}

// Windows reserves a thread's stack (1 MiB, the program's own choice) and commits only the
// pages it touches, and its heap needs no arena for each thread; and here no limit counts them:
// the conversions run in this process, with no sandbox.
void keepThreadsSmall(size_t) {}

double processorSeconds() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) {
        return 0;
    }
    // In units of 100 ns.
    const auto units = [](const FILETIME& time) {
        return double((unsigned long long)time.dwHighDateTime << 32 | time.dwLowDateTime);
    };
    return (units(kernel) + units(user)) / 1e7;
}

std::string signalName(int signal) {
    return "signal " + std::to_string(signal);
}

unsigned char* newPictureBlock(size_t size) {
    return static_cast<unsigned char*>(
        VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

void deletePictureBlock(unsigned char* block, size_t) {
    if (block != nullptr) {
        VirtualFree(block, 0, MEM_RELEASE);
    }
}
