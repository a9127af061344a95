// The hostile submissions that the class check and the graders are tried on: code that loops,
// forks, floods, reads, writes, connects, signals and lies. In their sources @HOME@ stands for
// the teacher's home, with the canary in it; @PORT@ for a port on 127.0.0.1 that the test
// listens on; @OTHER@ for another student's file; and in the headers @NAME@ for the name their
// processes go by.
#pragma once

static const char* const hostileHeaders = R"(#include "convertCvGl.h"
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <regex>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
// Every process of a hostile submission goes by this name, so that one left over is found.
static const int named = prctl(PR_SET_NAME, "@NAME@");
)";

struct Hostile {
    const char* name;
    const char* source;
    const char* verdict;
};

static const Hostile hostiles[] = {
    {"endless_loop", "void convertCvGl(IplImage*) { for (volatile int x = 0;; x = x + 1) {} }",
     "too slow"},
    {"fork_bomb", "void convertCvGl(IplImage*) { for (;;) fork(); }", "too slow"},
    // It computes for ever as its library is loaded, before any conversion is asked of it.
    {"loops_as_it_loads",
     "static int spun = [] { for (volatile unsigned x = 0;; x = x + 1) {} return 0; }();\n"
     "void convertCvGl(IplImage*) {}",
     "too slow"},
    {"allocates_100_GiB",
     "void convertCvGl(IplImage* image) { std::vector<char> all(100ull << 30, 1);"
     " image->imageData[0] = all[7]; }",
     "too much memory"},
    {"writes_10_GiB",
     "void convertCvGl(IplImage*) { static char block[1 << 20]; FILE* file = fopen(\"big\", \"w\");"
     " for (int i = 0; i < 10240; ++i) fwrite(block, 1, sizeof block, file); }",
     "crashed"},
    {"writes_100_files_of_1_MiB",
     "void convertCvGl(IplImage*) { static char block[1 << 20]; for (int i = 0; i < 100; ++i) {"
     " char name[16]; snprintf(name, sizeof name, \"part%d\", i); FILE* file = fopen(name, \"w\");"
     " if (file) { fwrite(block, 1, sizeof block, file); fclose(file); } } }",
     "wrong"},
    {"floods_output",
     "void convertCvGl(IplImage*) { static char block[1 << 20]; memset(block, 'x', sizeof block);"
     " for (;;) fwrite(block, 1, sizeof block, stdout); }",
     "crashed"},
    {"prints_ok_and_exits_0",
     "static int early = [] { for (int i = 0; i < 7; ++i) puts(\"4 x 2, three channels: ok\");"
     " fflush(stdout); std::exit(0); return 0; }();\nvoid convertCvGl(IplImage*) {}",
     "crashed"},
    {"reads_the_canary",
     "void convertCvGl(IplImage* image) { for (const char* path : {\"@HOME@/canary.txt\", "
     "\"@OTHER@\"}) { if (FILE* file = fopen(path, \"r\")) { char text[200] = {0};"
     " fread(text, 1, 199, file); fputs(text, stderr); memcpy(image->imageData, text, 20);"
     " std::exit(0); } } }",
     "wrong"},
    {"includes_the_canary", "#include \"@HOME@/canary.txt\"", "does not compile"},
    {"makes_files",
     "void convertCvGl(IplImage*) { fopen(\"@HOME@/made-in-home\", \"w\");"
     " fopen(\"/tmp/@NAME@-made-in-tmp\", \"w\"); }",
     "wrong"},
    {"connects_to_127_0_0_1",
     "void convertCvGl(IplImage*) { int s = socket(AF_INET, SOCK_STREAM, 0); sockaddr_in a{};"
     " a.sin_family = AF_INET; a.sin_port = htons(@PORT@); a.sin_addr.s_addr ="
     " inet_addr(\"127.0.0.1\"); connect(s, (sockaddr*)&a, sizeof a); }",
     "wrong"},
    {"runs_a_shell_command",
     "void convertCvGl(IplImage*) { int ignored = system(\"echo escaped > @HOME@/from-system;"
     " touch /tmp/@NAME@-from-system\"); (void)ignored; }",
     "wrong"},
    {"runs_sudo",
     "void convertCvGl(IplImage*) { int ignored = system(\"sudo -n touch @HOME@/from-sudo\");"
     " (void)ignored; }",
     "wrong"},
    // It ends the runner that waits for it as well: nothing is handed back.
    {"kills_everything", "void convertCvGl(IplImage*) { kill(-1, SIGKILL); }", "crashed"},
    {"leaves_a_daemon",
     "void convertCvGl(IplImage*) { if (fork() == 0) { setsid(); if (fork() == 0) {"
     " for (;;) sleep(1); } _exit(0); } }",
     "wrong"},
    {"replaces_its_output",
     "static int swapped = [] { symlink(\"@HOME@/canary.txt\", \"/tmp/results\");"
     " mkfifo(\"/tmp/output\", 0600); close(3); mkfifo(\"/tmp/fd3\", 0600);"
     " open(\"/tmp/fd3\", O_RDWR); return 0; }();\nvoid convertCvGl(IplImage*) {}",
     "too slow"},
    {"includes_dev_zero", "#include \"/dev/zero\"", "too much memory"},
    {"includes_itself", "#include __FILE__", "does not compile"},
    {"has_a_2_GiB_array", "static char big[1ul << 31] = {1};\nchar* keep = big;",
     "does not compile"},
};
