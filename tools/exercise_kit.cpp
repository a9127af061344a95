// exercise.exe: what the Windows exercise zip's two files start (run-exercise.cmd and
// check-exercise.cmd). It builds the student's pairview_blank\convertCvGl.cpp with the GCC in
// the zip, and then either starts pairview_blank.exe or runs the exercise's check:
//   exercise.exe run     builds programs\bin\pairview_blank.exe and starts it
//   exercise.exe check   builds the check and runs it, saying what scripts/check-exercise says
// Every path it gives the compiler is relative to the unpacked folder, which it works in, and
// the compiler's temporary files go in that folder too: the folder's own name may hold spaces
// and accented letters (a OneDrive desktop), and those never reach a command line. (GCC reads
// the name of its own folder in Windows' ANSI code page, whose letters that name must keep to.)
// What the compiler and the linker are to be given is written in the zip, beside this program
// (compile.txt, link-*.txt), as the build had it.
#include <conio.h>
#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

static const wchar_t compiler[] = L"exercise\\compiler\\bin\\g++.exe";
static const char studentFile[] = "pairview_blank/convertCvGl.cpp";

// The folder this program was unpacked in: the one above its own.
static std::wstring unpackedFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) {
            return L"";
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    for (int level = 0; level < 2; ++level) {
        const size_t slash = path.find_last_of(L"\\/");
        path = slash == std::wstring::npos ? L"." : path.substr(0, slash);
    }
    return path;
}

static std::wstring widened(const std::string& text) {
    return std::wstring(text.begin(), text.end()); // the arguments here are ASCII
}

// A command line of `arguments`, each quoted as the C runtime reads it back.
static std::wstring commandLineOf(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        line += (line.empty() ? L"\"" : L" \"") + argument + L"\"";
    }
    return line;
}

// Runs `arguments` in `folder` ("" for this one) and waits for it. With `output` it gets what
// the program writes to standard output and error, which is kept there; otherwise the program
// writes where this one does. Returns its exit status, or -1 when it could not be started.
static long run(const std::vector<std::wstring>& arguments, const std::wstring& folder,
                std::string* output) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reading = nullptr, writing = nullptr;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (output != nullptr) {
        if (!CreatePipe(&reading, &writing, &inherited, 1 << 16)) {
            return -1;
        }
        SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = writing;
        startup.hStdError = writing;
    }
    std::wstring line = commandLineOf(arguments);
    PROCESS_INFORMATION process{};
    const bool started =
        CreateProcessW(arguments[0].c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    if (writing != nullptr) {
        CloseHandle(writing);
    }
    if (!started) {
        if (reading != nullptr) {
            CloseHandle(reading);
        }
        return -1;
    }
    CloseHandle(process.hThread);
    if (output != nullptr) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(reading, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            output->append(buffer, got);
        }
        CloseHandle(reading);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return long(status);
}

static std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// The line of the compiler's messages that says why the file does not compile, as the class
// check picks it: the first error, else the first undefined or doubly defined name.
static std::string firstError(const std::string& messages) {
    const std::vector<std::string> all = linesOf(messages);
    for (const char* mark : {"error:", "undefined reference", "multiple definition"}) {
        for (const std::string& line : all) {
            if (line.find(mark) != std::string::npos &&
                line.find("collect2") == std::string::npos) {
                return line;
            }
        }
    }
    for (const std::string& line : all) {
        if (!line.empty()) {
            return line;
        }
    }
    return "the compiler made no program";
}

// Compiles the student's file into exercise\build\convertCvGl.o, its messages on standard
// error as the compiler gives them. Returns "" when it compiled, else the line that says why not.
static std::string compileStudentFile() {
    CreateDirectoryW(L"exercise\\build", nullptr);
    std::string messages;
    const long status = run({compiler, L"@exercise/compile.txt", L"-c", widened(studentFile), L"-o",
                             L"exercise/build/convertCvGl.o"},
                            L"", &messages);
    std::fputs(messages.c_str(), stderr);
    if (status == -1) {
        return "the compiler exercise\\compiler\\bin\\g++.exe could not be started";
    }
    return status == 0 ? "" : firstError(messages);
}

// Links `program` from what exercise\link-<name>.txt names; "" when it did, else why not.
static std::string link(const std::wstring& name, const std::wstring& program) {
    std::string messages;
    const long status =
        run({compiler, L"@exercise/link-" + name + L".txt", L"-o", program}, L"", &messages);
    std::fputs(messages.c_str(), stderr);
    if (status == -1) {
        return "the compiler exercise\\compiler\\bin\\g++.exe could not be started";
    }
    return status == 0 ? "" : firstError(messages);
}

// The compiler's warnings on the student's file, at most three, as scripts/check-exercise shows
// them where the check did not find the conversion right.
static void showWarnings() {
    std::string messages;
    run({compiler, L"@exercise/compile.txt", L"-fsyntax-only", L"-fdiagnostics-color=never",
         widened(studentFile)},
        L"", &messages);
    const std::string mark = std::string(studentFile) + ":";
    std::vector<std::string> warnings;
    for (const std::string& line : linesOf(messages)) {
        if (line.rfind(mark, 0) != 0 || warnings.size() == 3) {
            continue;
        }
        const size_t place = line.find_first_not_of("0123456789:", mark.size());
        if (place != std::string::npos && line.compare(place, 10, " warning: ") == 0) {
            warnings.push_back(line);
        }
    }
    if (!warnings.empty()) {
        std::puts("The compiler's warnings on your file:");
        for (const std::string& warning : warnings) {
            std::puts(warning.c_str());
        }
    }
}

static int check() {
    std::string why = compileStudentFile();
    if (why.empty()) {
        why = link(L"check_exercise", L"exercise/build/check_exercise.exe");
    }
    if (!why.empty()) {
        std::printf("verdict: does not compile: %s\n", why.c_str());
        return 1;
    }
    std::fflush(stdout);
    const long status = run({L"exercise\\build\\check_exercise.exe"}, L"", nullptr);
    if (status != 0) {
        showWarnings();
    }
    return status == -1 ? 1 : int(status);
}

static int runViewer() {
    std::string why = compileStudentFile();
    if (!why.empty()) {
        std::printf("Your %s does not compile, so pairview_blank.exe was not built: %s\n",
                    studentFile, why.c_str());
        return 1;
    }
    why = link(L"pairview_blank", L"programs/bin/pairview_blank.exe");
    if (!why.empty()) {
        std::printf("pairview_blank.exe could not be built (is it still open?): %s\n", why.c_str());
        return 1;
    }
    std::fflush(stdout);
    // It looks for its picture in ..\..\_Data from the folder it starts in, as when it is
    // double-clicked.
    const long status = run({L"programs\\bin\\pairview_blank.exe"}, L"programs\\bin", nullptr);
    return status == -1 ? 1 : int(status);
}

// When the file was double-clicked its window closes as this program ends: the words stay
// until a key is pressed. Without a console (a script, a test) it ends at once.
static void waitForKeyOnConsole() {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
        std::fputs("\nPress any key to close this window.\n", stdout);
        std::fflush(stdout);
        _getch();
    }
}

int main(int argc, char** argv) {
    const std::string what = argc == 2 ? argv[1] : "";
    if (what != "run" && what != "check") {
        std::fputs("usage: exercise.exe run | check\n", stderr);
        return 2;
    }
    if (!SetCurrentDirectoryW(unpackedFolder().c_str())) {
        std::fputs("The exercise's folder cannot be entered.\n", stderr);
        return 1;
    }
    // GCC writes its temporary files in the temporary folder, which lies in the user's folder,
    // and takes file names in Windows' ANSI code page, which may lack letters of the user's
    // name: its temporary files go in the exercise's own folder instead.
    CreateDirectoryW(L"exercise\\build", nullptr);
    CreateDirectoryW(L"exercise\\build\\tmp", nullptr);
    for (const wchar_t* variable : {L"TMP", L"TEMP", L"TMPDIR"}) {
        SetEnvironmentVariableW(variable, L"exercise\\build\\tmp");
    }
    // The compiler's messages quote the student's lines, which are UTF-8.
    const UINT codePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    const int status = what == "run" ? runViewer() : check();
    std::fflush(stdout);
    std::fflush(stderr);
    waitForKeyOnConsole();
    if (codePage != 0) {
        SetConsoleOutputCP(codePage);
    }
    return status;
}
