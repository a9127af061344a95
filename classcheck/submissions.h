// Reading a class's submissions: a folder with one entry per student at its top, or an
// archive of one, as a learning platform's "download all submissions" gives it.
#pragma once

#include <string>
#include <vector>

#include "submission.h"

// One submission for each student in `folder`, sorted by name. The entries at its top, but
// hidden ones, are:
//   Moodle's download, in folders or flat: "<Full Name>_<id>_assignsubmission_<plugin>_..."; all
//     the entries of one id are one student, and the .cpp of the "file" plugin is checked;
//   Canvas's download: "<lastfirst>[_late]_<userid>_<attachmentid>_<file>", flat; all the
//     files of one user id are one student, and "<file>-<n>.cpp" is the n-th resubmission of
//     "<file>.cpp", of which the latest is checked;
//   otherwise one student each: a .cpp file, or a folder holding one.
// Of several .cpp files, the one at pairview_blank/convertCvGl.cpp is checked. A symbolic link
// is followed only when it leads to a place inside `folder`.
std::vector<Submission> submissionsIn(const std::string& folder);

// The submission of one student whose files are in `folder`, at any depth, chosen as for a
// student's folder in a class: the only .cpp file, or the one at pairview_blank/convertCvGl.cpp.
Submission submissionInFolder(const std::string& folder);

// Bounds on what an archive may unpack to, against archives that unpack without end: the sizes
// its entries hold in all, written or not, and how many entries it has.
inline constexpr long long largestUnpacked = 512LL * 1024 * 1024;
inline constexpr long mostEntries = 20000;

// Whether `path` names an archive this reads (.zip, .tar.gz, .tgz, .tar).
bool isArchive(const std::string& path);

// Unpacks `archive` into the empty folder `into`: regular files and folders only, nothing
// outside `into`, no links. Only the files whose bytes are read (.cpp files and Moodle's online
// texts) get bytes, at most one past largestSource, so that a larger one is still told as such;
// every other file is made empty, its bytes skipped unread, as only its name counts. Returns "" or
// one line that says what went wrong. It works from within `into`, so it must not run while other
// threads use the working folder.
std::string unpackArchive(const std::string& archive, const std::string& into);
