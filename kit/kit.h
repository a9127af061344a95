// What every front of the checks (the class check, the self-check page) judges a submission
// with: the kit it is built with, made once, and the judging of one submission, compiled in one
// sandbox and run in another, its verdict made here, outside (verdict.h). The kit is the
// student's file, the runner it is linked with (runner.cpp), and the platform layer.
//
// It uses the judge and the sandbox, and knows neither front.
#pragma once

#include <string>
#include <vector>

#include "sandbox.h"
#include "submission.h"
#include "verdict.h"

struct Kit {
    std::string cxx;          // the compiler, by its real path
    std::string linker;       // the linker it links with, by its real path
    std::string work;         // the private working folder the kit and the runs live in
    std::string folder;       // the kit: headers, precompiled prelude, the runner
    std::string key;          // kitKey() of the compiler
    std::string requestsFile; // what the runner is asked, as it reads it
    std::vector<Request> requests;
};

// Sets the kit up in `work`, a private folder of ours: the kit the build made beside this
// program (make_kit), where its key is this build's, or else one made anew in `work`, with
// `note` set to a line that says so. Returns "" or one line that says why it could not.
std::string makeKit(const std::string& work, Kit& kit, std::string& note);

// Makes the kit's files in `folder` with the exercise check's compiler and flags, and last
// their key. Returns "" or one line that says why it could not.
std::string makeKitFiles(const std::string& folder);

// What a kit is made of, as a key: the compiler, its version, the flags, OpenCV's version,
// the sources the kit is made from and the steps that use its argument files. A kit whose key
// differs is never used.
std::string kitKey(const std::string& cxx);

// The first sandbox's script is these two steps ("$1" the compiler, "$2" the student's file,
// "$3" the kit's folder, "$4" the working folder, "$5" the linker), then the library handed out;
// named apart so that each can be measured (bench/check_steps). The file is linked alone into a
// library that the kit's runner loads (runner.cpp).
inline constexpr const char* compileStep =
    "\"$1\" @\"$3/compile.args\" -I\"$3\" -include \"$3/prelude.h\" -c \"$2\" -o \"$4/student.o\"";
inline constexpr const char* linkStep =
    "\"$5\" -shared -Bsymbolic --eh-frame-hdr -o \"$4/student.so\" "
    "\"$3/crti.o\" \"$3/crtbeginS.o\" \"$4/student.o\" \"$3/program_names.o\" "
    "\"$3/crtendS.o\" \"$3/crtn.o\"";

// The two sandboxes of a submission whose folder is `own` (its file in own/submission): the
// build, which hands the student's library out on descriptor 3, and the run of the kit's
// runner with that library, reading the requests from `requests`.
SandboxJob buildJob(const Kit& kit, const std::string& own, const std::string& shownPath);
SandboxJob runJob(const Kit& kit, const std::string& library, int requests);

// Judges one submission, in work/<number>, which is removed after. Safe to call from several
// threads at once with different numbers.
Verdict judgeSubmission(const Kit& kit, const Submission& submission, long number);

// The cores this process may run on (fewer than the machine's under taskset or a container).
unsigned coresOfOurs();

// How many submissions are judged at once: half as many again as our cores, since a check
// now and then waits with no core of its own (a sandbox's namespaces made and torn down, a
// process started), and the checks over the cores' number keep them busy then.
unsigned checksAtOnce();
