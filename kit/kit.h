// What every front of the checks (the class check, the self-check page) judges a submission
// with: the kit it is built with, made once, and the judging of one submission, compiled in one
// sandbox and run in another, its verdict made here, outside (verdict.h). The kit is the
// student's file, the runner it is linked with (runner.cpp), and the platform layer.
//
// It uses the judge and the sandbox, and knows neither front.
#pragma once

#include <string>
#include <vector>

#include "submission.h"
#include "verdict.h"

struct Kit {
    std::string cxx;          // the compiler, by its real path
    std::string work;         // the private working folder the kit and the runs live in
    std::string folder;       // the kit: headers, precompiled prelude, the runner's objects
    std::string requestsFile; // what the runner is asked, as it reads it
    std::vector<Request> requests;
};

// The limits of the two steps.
inline constexpr double compileSeconds = 20, runSeconds = 10;

// Makes the kit in `work`, a private folder of ours, with the exercise check's compiler and
// flags. Returns "" or one line that says why it could not.
std::string makeKit(const std::string& work, Kit& kit);

// Judges one submission, in work/<number>, which is removed after. Safe to call from several
// threads at once with different numbers.
Verdict judgeSubmission(const Kit& kit, const Submission& submission, long number);

// The cores this process may run on (fewer than the machine's under taskset or a container):
// how many submissions are judged at once.
unsigned coresOfOurs();
