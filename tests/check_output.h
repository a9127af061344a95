// What the check prints of a conversion, run in the test's own process as check_exercise runs
// it: for the tests that link the judge.
#pragma once

#include <cstdio>
#include <string>

#include "judge.h"

// The check's output on `convert`, and its exit status in `status`.
inline std::string checkOutput(Conversion convert, int& status) {
    std::FILE* out = std::tmpfile();
    status = checkConversion(convert, out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) {
        text += char(c);
    }
    std::fclose(out);
    return text;
}
