// A run that a busy machine keeps from a processor, in a test program of its own that CTest
// runs alone: the test measures how the runs fare on a core it keeps busy itself, and the
// other tests' load beside it would be another machine's.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <opencv2/core/core_c.h>

#include "check_output.h"
#include "convertCvGl.h"
#include "harness.h"
#include "judge.h"

// Computes for 0.4 s of its own processor time on 7 x 1, the first time any run converts it
// (the runs are processes of their own: a file says it was done), and then converts it right.
static void computesAWhileOnOneRowThenConverts(IplImage* image) {
    static const std::string done =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/computed-a-while-" +
        std::to_string(getppid());
    if (image->width == 7 && image->height == 1 && access(done.c_str(), F_OK) != 0) {
        if (std::FILE* mark = std::fopen(done.c_str(), "w")) {
            std::fclose(mark);
        }
        timespec start{}, now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        do {
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        } while (double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) * 1e-9 <
                 0.4);
    }
    convertCvGl(image);
}

// A run that a busy machine keeps from a processor is not waiting of its own accord: on a core
// shared with 32 processes that compute, a right conversion that needs 0.4 s of processor time
// on one picture takes 13 s or more on the clock for it, past the 8 s a run that waits is
// given, and is ok all the same, as on a quiet machine.
TEST(BusyMachine, ARunKeptWaitingForAProcessorIsNotEndedOnTheClock) {
    const int others = 32;
    const int core = lastCore();
    const std::vector<pid_t> busy = keepCoreBusy(core, others);
    cpu_set_t one, before;
    sched_getaffinity(0, sizeof before, &before);
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    sched_setaffinity(0, sizeof one, &one); // this thread, and the runs it starts
    int status = -1;
    const std::string output = checkOutput(computesAWhileOnOneRowThenConverts, status);
    sched_setaffinity(0, sizeof before, &before);
    std::remove((std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                 "/computed-a-while-" + std::to_string(getpid()))
                    .c_str());
    endAll(busy);
    ASSERT_EQ(busy.size(), size_t(others)) << "could not start the busy processes";
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("\nverdict: ok: all pictures right"), std::string::npos) << output;
}
