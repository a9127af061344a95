// Converting the check's pictures in fresh processes (runs.h), on the converting side: the runner
// in the class check's sandbox, and check_exercise, call it with the conversion they were built
// with. It decides nothing: each run's bytes go to `handBack` as the run ends.
#pragma once

#include <vector>

#include "platform.h"
#include "runs.h"

// Converts `asked` in the planned runs and the runs that resume them, each in a process of its
// own where the platform makes one (platform.h), until every picture has been tried or the
// runs' time is spent. Where the photo's conversion takes longer than tooSlowSeconds, or its
// run's time ends, the right conversion of the photo is timed here too, in this process.
void convertInRuns(Conversion convert, const std::vector<Asked>& asked, const HandBack& handBack);

// One run of `asked`, converted in a process of its own within its time, and how it ended.
RunDone convertedRun(Conversion convert, const std::vector<Asked>& asked, RunDone run);

// Where runApart makes a run by starting the program again (Windows, platform.h), the run that
// this process was started for, converted with the same conversion and pictures as the runs
// were planned with; then the process ends.
[[noreturn]] void doConvertedRun(Conversion convert, const std::vector<Asked>& asked);
