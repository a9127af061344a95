// One student's submission, as the kit judges it: the file's text and where it came from, or
// why there is nothing to judge. The fronts find submissions their own ways (a class's
// download, an upload) and hand them over in this form.
#pragma once

#include <string>

struct Submission {
    std::string student;   // the entry's name, with ".cpp" taken off a file's name
    std::string name;      // the student's name: the platform's, or the entry's
    std::string id;        // the platform's id of the student; "" in other layouts
    std::string shownPath; // the file's path within the submission, as compiler messages show it
    std::string source;    // the file's text
    std::string problem;   // why there is nothing to check; "" when there is
};

// The largest file that is checked.
inline constexpr long largestSource = 1024L * 1024L;

// Why `text` is no source file to check, in a line for the student ("the file is empty", "the
// file is UTF-16; save it as UTF-8", "not a text file"); "" when it may be one.
std::string sourceProblem(const std::string& text);

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string validUtf8(const std::string& text);
