// The conversion works in place and asks for no memory of its own.
#include <gtest/gtest.h>

#include "harness.h"

#if !defined(__SANITIZE_ADDRESS__) // AddressSanitizer needs far more address space
// It runs to its end in a process whose address space has been cut down to what it already
// uses.
TEST(TightMemory, TheConversionNeedsNoMemoryOfItsOwn) {
    if (!addressSpaceLimitHolds()) {
        GTEST_SKIP() << "the address-space limit (RLIMIT_AS) does not hold here, as under an "
                        "emulator such as qemu-user";
    }
    const Tree tree = makeTree(cv::Mat());
    const Started probe = startProgram(TIGHT_MEMORY_PROBE_PROGRAM, tree);
    EXPECT_EQ(waitForExit(probe.pid, 30), 0);
    EXPECT_EQ(readFile(probe.outFile), "converted\n");
    EXPECT_EQ(readFile(probe.errFile), "");
}
#endif
