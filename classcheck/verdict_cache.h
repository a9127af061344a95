// The verdicts the class check keeps between runs: each under its key (verdict_key.h), in a
// file of its own in the user's cache folder, so that a class checked again is judged only
// where a file is new or changed. An entry that cannot be read, or is damaged, is no verdict:
// the submission is judged again. A cache that cannot be written costs only the time.
#pragma once

#include <atomic>
#include <string>

#include "submission.h"
#include "verdict.h"

// How much the cache folder holds at most by default; the entries used longest ago go first.
inline constexpr long long defaultCacheBound = 256LL * 1024 * 1024;

struct VerdictCache {
    std::string folder;  // "" where there is no cache
    std::string judging; // judgingKey() of this run
    long long bound = defaultCacheBound;
    std::atomic<long> unwritten{0}; // the verdicts that could not be kept
};

// The cache folder: pairview/class-check in $XDG_CACHE_HOME, else in ~/.cache; "" where the
// user has neither.
std::string cacheFolderOfUser();

// The verdict kept for `submission`, in `verdict`; false where none can be read.
bool cachedVerdict(const VerdictCache& cache, const Submission& submission, Verdict& verdict);

// Keeps `verdict` of `submission`, all at once or not at all; false where it could not.
bool keepVerdict(VerdictCache& cache, const Submission& submission, const Verdict& verdict);

// Removes the entries used longest ago until the folder holds no more than its bound.
void trimCache(const VerdictCache& cache);

// A verdict as the bytes of an entry under `key`, and back: every field of the verdict but
// whose it is (student, name, id). A field added to Verdict is added to both.
std::string encodedVerdict(const std::string& key, const Verdict& verdict);
bool decodedVerdict(const std::string& key, const std::string& bytes, Verdict& verdict);
