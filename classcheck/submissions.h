// Reading a class's submissions: a folder with one entry per student at its top, or an
// archive of one, as a learning platform's "download all submissions" gives it.
#pragma once

#include <string>
#include <vector>

// One student's submission as found: the file to check and its text, or why there is none.
struct Submission {
    std::string student;   // the entry's name, with ".cpp" taken off a file's name
    std::string shownPath; // the file's path within the submission, as compiler messages show it
    std::string source;    // the file's text
    std::string problem;   // why there is nothing to check; "" when there is
};

// The largest file that is checked.
inline constexpr long largestSource = 1024L * 1024L;

// One submission for each entry at the top of `folder` but hidden ones. An entry is a .cpp
// file, or a folder holding one; of several, the one at pairview_blank/convertCvGl.cpp. A
// symbolic link is followed only when it leads to a place inside `folder`.
std::vector<Submission> submissionsIn(const std::string& folder);

// Bounds on what an archive may unpack to, against archives that unpack without end.
inline constexpr long long largestUnpacked = 512LL * 1024 * 1024;
inline constexpr long mostEntries = 20000;

// Whether `path` names an archive this reads (.zip, .tar.gz, .tgz, .tar).
bool isArchive(const std::string& path);

// Unpacks `archive` into the empty folder `into`: regular files and folders only, nothing
// outside `into`, no links. Returns "" or one line that says what went wrong. It works from
// within `into`, so it must not run while other threads use the working folder.
std::string unpackArchive(const std::string& archive, const std::string& into);
