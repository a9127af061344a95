#include "platform.h"

#include <algorithm>
#include <atomic>
#include <conio.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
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

static bool writeAll(HANDLE file, const unsigned char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const DWORD chunk = DWORD(std::min<size_t>(size - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes + done, chunk, &written, nullptr) || written == 0) {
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
    const bool written = writeAll(file, bytes.data(), bytes.size()) && FlushFileBuffers(file);
    const bool closed = CloseHandle(file);
    if (written && closed &&
        MoveFileExW(tempName.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    DeleteFileW(tempName.c_str());
    return false;
}

// Whether this program makes its runs apart by starting itself again: it says so by asking,
// first thing in main, whether it was started for one (startedForApartWork). A program that
// never asks, a test's among them, would only start its own main again: it runs its work here.
static bool servesApartWork = false;
// In a process started for a piece of work: the pipe its results go back through.
static HANDLE resultsToParent = INVALID_HANDLE_VALUE;
// ... and the pipe it tells its processor time through as it ends.
static HANDLE timeToParent = INVALID_HANDLE_VALUE;
static const char apartArgument[] = "--run-apart";

static ApartRun runHere(const std::string& task, const ApartWork& work) {
    ApartRun run{0, 0, false, false, 0, 0, "", ""};
    const double start = processorSeconds();
    work(task, [&run](const unsigned char* bytes, size_t size) {
        run.results.append(reinterpret_cast<const char*>(bytes), size);
    });
    run.processorSeconds = processorSeconds() - start;
    return run;
}

static const size_t errorsKept = 64 * 1024;

// The exit code a process started for a piece of work ends with when it aborts (its own, in
// the range of Windows' error codes, which no program's exit status reaches).
static const DWORD abortedCode = 0xE0000006;
// ... and when it passes its processor time, which it watches itself (wine tells a process's
// processor time to that process alone).
static const DWORD outOfTimeCode = 0xE0000009;
// In a process started for a piece of work: its bound of processor time, 0 for none.
static double processorBound = 0;

// Linux's numbers for the signals a crash on Windows stands for, so that a run that crashed
// is told in the same words on both: Windows ends a process with the exception's code.
enum { sigIll = 4, sigTrap = 5, sigAbrt = 6, sigFpe = 8, sigKill = 9, sigSegv = 11 };

static int signalOfCode(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return sigSegv;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
        return sigIll;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
        return sigFpe;
    case EXCEPTION_BREAKPOINT:
    case EXCEPTION_SINGLE_STEP:
        return sigTrap;
    case abortedCode:
    case 0xC0000409: // a fast fail: the runtime's own end for a fault it found
        return sigAbrt;
    default:
        return 0;
    }
}

// A pipe's reading end, read to its end on a thread of its own (a pipe cannot be waited for
// along with a process); the errors are passed on to our standard error as they come.
struct PipeReader {
    HANDLE pipe;
    bool passOn;
    std::mutex lock;
    std::string bytes;
    std::thread thread;
};

static void readToEnd(PipeReader& reader) {
    std::vector<char> buffer(size_t(1) << 16);
    DWORD got = 0;
    while (ReadFile(reader.pipe, buffer.data(), DWORD(buffer.size()), &got, nullptr) && got > 0) {
        std::lock_guard<std::mutex> hold(reader.lock);
        reader.bytes.append(buffer.data(), got);
        if (reader.passOn) {
            std::fwrite(buffer.data(), 1, got, stderr);
            std::fflush(stderr);
            if (reader.bytes.size() > errorsKept) {
                reader.bytes.erase(0, reader.bytes.size() - errorsKept);
            }
        }
    }
}

static double clockSecondsNow() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

static double unitsOf(const FILETIME& time) {
    return double((unsigned long long)time.dwHighDateTime << 32 | time.dwLowDateTime);
}

// The processor time `process` has had, its threads' together, in seconds.
static double processorSecondsOf(HANDLE process) {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) {
        return 0;
    }
    return (unitsOf(kernel) + unitsOf(user)) / 1e7;
}

// A pipe whose one end the child inherits: `childWrites` says which end that is.
static bool pipeForChild(HANDLE& ours, HANDLE& theirs, bool childWrites) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reading, writing;
    if (!CreatePipe(&reading, &writing, &inherited, 1 << 20)) {
        return false;
    }
    ours = childWrites ? reading : writing;
    theirs = childWrites ? writing : reading;
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
    return true;
}

static std::wstring ownPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) {
            return L"";
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// A process of its own for the piece of work: this program again, given the task on its
// standard input and the handle of the results' pipe as its argument, in a job that holds it
// and whatever it starts, so that all of them end together. No crash of it ever shows
// Windows' error dialog: the error mode it inherits says so, and it ends itself at once on a
// fault (startedForApartWork).
ApartRun runApart(const std::string& task, const ApartWork& work, TimeBounds bounds) {
    if (!servesApartWork) {
        return runHere(task, work);
    }
    ApartRun run{0, 0, false, false, 0, 0, "", ""};
    std::fflush(stdout);
    std::fflush(stderr);
    // The task goes to it on its standard input; its results, its standard output and error,
    // and its own count of its processor time come back on pipes of their own.
    enum { taskPipe, resultsPipe, errorsPipe, timePipe, pipes };
    HANDLE ours[pipes], theirs[pipes];
    int made = 0;
    while (made < pipes && pipeForChild(ours[made], theirs[made], made != taskPipe)) {
        ++made;
    }
    const auto closeAll = [&](HANDLE* handles) {
        for (int pipe = 0; pipe < made; ++pipe) {
            CloseHandle(handles[pipe]);
        }
    };
    if (made < pipes) {
        closeAll(ours);
        closeAll(theirs);
        return runHere(task, work);
    }
    const auto number = [](HANDLE handle) {
        return std::to_wstring((unsigned long long)(uintptr_t)handle);
    };
    const std::wstring program = ownPath();
    std::wstring commandLine =
        L"\"" + program + L"\" " +
        std::wstring(apartArgument, apartArgument + sizeof apartArgument - 1) + L" " +
        number(theirs[resultsPipe]) + L" " + number(theirs[timePipe]) + L" " +
        std::to_wstring(bounds.processorSeconds);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = theirs[taskPipe];
    startup.hStdOutput = theirs[errorsPipe];
    startup.hStdError = theirs[errorsPipe];
    PROCESS_INFORMATION process{};
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    const double deadline = bounds.clockSeconds > 0 ? clockSecondsNow() + bounds.clockSeconds : 0;
    const bool started =
        !program.empty() &&
        CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    closeAll(theirs);
    if (!started) {
        closeAll(ours);
        if (job != nullptr) {
            CloseHandle(job);
        }
        return runHere(task, work);
    }
    if (job != nullptr) {
        AssignProcessToJobObject(job, process.hProcess);
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    const HANDLE taskOurs = ours[taskPipe], resultsOurs = ours[resultsPipe],
                 errorsOurs = ours[errorsPipe];

    PipeReader results{resultsOurs, false, {}, "", {}};
    PipeReader errors{errorsOurs, true, {}, "", {}};
    PipeReader time{ours[timePipe], false, {}, "", {}};
    results.thread = std::thread(readToEnd, std::ref(results));
    errors.thread = std::thread(readToEnd, std::ref(errors));
    time.thread = std::thread(readToEnd, std::ref(time));
    // The task is small; a child that ends before it has read it all only ends the write.
    DWORD written = 0;
    WriteFile(taskOurs, task.data(), DWORD(task.size()), &written, nullptr);
    CloseHandle(taskOurs);

    const auto endAll = [&]() {
        if (job == nullptr || !TerminateJobObject(job, 1)) {
            TerminateProcess(process.hProcess, 1);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
    };
    for (;;) {
        if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) {
            break;
        }
        if (bounds.processorSeconds > 0 &&
            processorSecondsOf(process.hProcess) >= bounds.processorSeconds) {
            run.timedOut = true;
            endAll();
            break;
        }
        if (deadline > 0 && clockSecondsNow() >= deadline) {
            run.timedOut = run.onTheClock = true;
            endAll();
            break;
        }
    }
    // A process it started may hold the pipes open after it has ended: those end with it.
    if (job != nullptr) {
        TerminateJobObject(job, 1);
    }
    results.thread.join();
    errors.thread.join();
    time.thread.join();
    CloseHandle(resultsOurs);
    CloseHandle(errorsOurs);
    CloseHandle(ours[timePipe]);

    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // Its own count where it made one (wine tells a process's time to that process alone).
    run.processorSeconds = processorSecondsOf(process.hProcess);
    double told = 0;
    if (time.bytes.size() == sizeof told) {
        std::memcpy(&told, time.bytes.data(), sizeof told);
        run.processorSeconds = std::max(run.processorSeconds, told);
    }
    CloseHandle(process.hProcess);
    if (job != nullptr) {
        CloseHandle(job);
    }
    run.timedOut = run.timedOut || code == outOfTimeCode;
    if (run.timedOut) {
        run.signal = sigKill;
    } else if (signalOfCode(code) != 0) {
        run.signal = signalOfCode(code);
    } else {
        run.status = int(code);
    }
    run.results = std::move(results.bytes);
    run.errorsTail = std::move(errors.bytes);
    return run;
}

// Tells the process that started this one how much processor time this one has had, once.
static void tellProcessorTime() {
    static std::atomic_flag told = ATOMIC_FLAG_INIT;
    if (!told.test_and_set()) {
        const double seconds = processorSeconds();
        writeAll(timeToParent, reinterpret_cast<const unsigned char*>(&seconds), sizeof seconds);
    }
}

// A fault in the work ends the process at once with the fault's code, before Windows' error
// reporting can show a dialog or wait for a debugger.
static LONG WINAPI endOnFault(EXCEPTION_POINTERS* fault) {
    tellProcessorTime();
    TerminateProcess(GetCurrentProcess(), fault->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// abort (a failed assertion of the C++ library, an exception nobody caught) ends the process
// with a code of its own, as SIGABRT does on Linux, rather than the runtime's exit status 3.
static void endOnAbort(int) {
    std::fflush(stdout);
    std::fflush(stderr);
    tellProcessorTime();
    TerminateProcess(GetCurrentProcess(), abortedCode);
}

bool startedForApartWork(int argc, char** argv) {
    servesApartWork = true;
    if (argc != 5 || std::strcmp(argv[1], apartArgument) != 0) {
        return false;
    }
    resultsToParent = HANDLE(uintptr_t(std::strtoull(argv[2], nullptr, 10)));
    timeToParent = HANDLE(uintptr_t(std::strtoull(argv[3], nullptr, 10)));
    processorBound = std::strtod(argv[4], nullptr);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endOnFault);
    std::signal(SIGABRT, endOnAbort);
    return true;
}

static std::string taskFromParent() {
    std::string task;
    std::vector<char> buffer(size_t(1) << 16);
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer.data(), DWORD(buffer.size()), &got,
                    nullptr) &&
           got > 0) {
        task.append(buffer.data(), got);
    }
    return task;
}

// Ends this process once it has had its processor time, its threads' together, as the
// processor-time limit of a process does on Linux.
static void endAtProcessorBound() {
    while (processorSeconds() < processorBound) {
        Sleep(10);
    }
    tellProcessorTime();
    TerminateProcess(GetCurrentProcess(), outOfTimeCode);
}

void doApartWork(const ApartWork& work) {
    // What it prints goes with its errors, at once, as on Linux.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (processorBound > 0) {
        std::thread(endAtProcessorBound).detach();
    }
    work(taskFromParent(),
         [](const unsigned char* bytes, size_t size) { writeAll(resultsToParent, bytes, size); });
    std::fflush(stdout);
    std::fflush(stderr);
    tellProcessorTime();
    std::_Exit(0); // no exit handlers, as on Linux
}

// Windows reserves a thread's stack (1 MiB, the program's own choice) and commits only the
// pages it touches, and its heap needs no arena for each thread; and here no limit counts them:
// the runs have no sandbox.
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

// The names of the signals that runApart tells a crash by (Linux's numbers).
std::string signalName(int signal) {
    switch (signal) {
    case sigIll:
        return "SIGILL";
    case sigTrap:
        return "SIGTRAP";
    case sigAbrt:
        return "SIGABRT";
    case sigFpe:
        return "SIGFPE";
    case sigKill:
        return "SIGKILL";
    case sigSegv:
        return "SIGSEGV";
    default:
        return "signal " + std::to_string(signal);
    }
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
