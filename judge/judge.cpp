// The verdict of the runs (judgeRuns(), judge.h): what each run handed back, gathered into the
// pictures in order and each small picture's other calls (in_order.h); and the crashes, told by
// how a run ended, on which pictures, and with its last words.
#include "judge.h"

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "in_order.h"
#include "large_pictures.h"
#include "pictures.h"
#include "platform.h"

static std::string lastLines(const std::string& text, size_t lines, size_t characters);

namespace {
// A run that ended before its last picture: how, on which request, and what it said last; the
// picture converted just before it in the same process (-1 for none).
struct Crash {
    std::string how;
    int32_t number;
    std::string errors;
    bool timedOut;
    int before;
};

// A check of the C++ library's own that failed (an assertion of libstdc++, as its containers
// make in a build with _GLIBCXX_ASSERTIONS): what it says in a student's words, and its line.
struct LibraryCheck {
    std::string words, line;
};
} // namespace

// The container a header of libstdc++ holds, by the end of its path.
static std::string containerOf(const std::string& path) {
    static const struct {
        const char *end, *name;
    } headers[] = {{"/stl_vector.h", "std::vector"},
                   {"/array", "std::array"},
                   {"/basic_string.h", "std::string"},
                   {"/stl_deque.h", "std::deque"},
                   {"/span", "std::span"},
                   {"/stl_bvector.h", "std::vector<bool>"}};
    for (const auto& header : headers) {
        const std::string end = header.end;
        if (path.size() >= end.size() &&
            path.compare(path.size() - end.size(), end.size(), end) == 0) {
            return header.name;
        }
    }
    return "";
}

// The last failed assertion of the C++ library in `errors`, "" where there is none:
// "/usr/include/c++/12/bits/stl_vector.h:1123: std::vector<...>::operator[](size_type) [...]:
// Assertion '__n < this->size()' failed." says that the code indexes a std::vector past its size.
static LibraryCheck libraryCheckOf(const std::string& errors) {
    const size_t failed = errors.rfind("' failed.");
    const size_t quote = failed == std::string::npos ? failed : errors.rfind("Assertion '", failed);
    if (quote == std::string::npos) {
        return LibraryCheck{};
    }
    const size_t start =
        errors.rfind('\n', quote) == std::string::npos ? 0 : errors.rfind('\n', quote) + 1;
    const std::string line = errors.substr(start, failed + 9 - start);
    const size_t colon = line.find(':');
    const std::string path = line.substr(0, colon);
    if (colon == std::string::npos || path.find("/c++/") == std::string::npos) {
        return LibraryCheck{};
    }
    const std::string container = containerOf(path);
    const std::string what = container.empty() ? "a container of the C++ library" : container;
    const std::string assertion = line.substr(quote - start + 11, failed - quote - 11);
    std::string words;
    if (assertion.find("__n < this->size()") != std::string::npos) {
        words = "it indexes a " + what + " past its size";
    } else if (assertion.find("empty()") != std::string::npos) {
        words = "it takes an element of a " + what + " that is empty";
    } else {
        words = "it breaks a rule of the C++ library for a " + what + ", which checks it";
    }
    return LibraryCheck{words, line.size() > 400 ? "..." + line.substr(line.size() - 397) : line};
}

// Whether a conversion's last words say that it ran out of memory.
static bool saysOutOfMemory(const std::string& errors) {
    for (const char* words :
         {"std::bad_alloc", "Out of memory!", "out of memory", "Cannot allocate memory"}) {
        if (errors.find(words) != std::string::npos) {
            return true;
        }
    }
    return false;
}

static std::string howItEnded(const RunDone& run, const Request& dyingOn) {
    const double seconds = dyingOn.kind == photoPicture ? photoRunSeconds : runSecondsEach;
    if (run.timedOut && run.onTheClock) {
        // It waited, for a thread, a lock or a sleep, rather than computed.
        return "was still not done after " + secondsText(seconds * clockTimes) +
               ", where it was computing for less than " + secondsText(seconds) + " of them";
    }
    if (run.timedOut && dyingOn.kind == photoPicture) {
        return "took more than " + secondsText(seconds) +
               " of processor time, where the right conversion takes " +
               secondsText(run.rightSeconds) + " here";
    }
    if (run.timedOut) {
        return "took more than " + secondsText(seconds) + " of processor time";
    }
    return run.signal != 0 ? signalName(run.signal) : "exit status " + std::to_string(run.status);
}

// Whether a run that stopped short stopped at a fault of memory it reported (and so ended
// itself), rather than crashing.
static bool stoppedAtReportedFault(const RunDone& run, const std::vector<Request>& requests) {
    if (run.timedOut || run.signal != 0 || run.status != 0 || run.complete == 0) {
        return false;
    }
    const Request& last = requests[size_t(run.asked[size_t(run.complete) - 1])];
    if (last.kind == photoPicture) {
        return true;
    }
    HeapReport report;
    std::memcpy(&report, run.results.data() + run.results.size() - sizeof report, sizeof report);
    return damagesMemory(report.fault);
}

// What the pictures that a conversion crashed on have in common, said as the hints say it, or
// else their names: "crashes on pictures of one row". A picture that no run reached (`unknown`)
// tells nothing either way.
static std::string crashedOn(const std::vector<bool>& crashed, const std::string& verb,
                             const std::vector<bool>& unknown) {
    const std::vector<Request>& requests = checkRequests();
    struct Trait {
        const char* words;
        bool (*has)(const Request&);
    };
    static const Trait traits[] = {
        {"every picture", [](const Request&) { return true; }},
        {"pictures of one row", [](const Request& r) { return r.height == 1; }},
        {"pictures of one column", [](const Request& r) { return r.width == 1; }},
        {"pictures of one channel", [](const Request& r) { return r.channels == 1; }},
        {"pictures of four channels", [](const Request& r) { return r.channels == 4; }},
        {"pictures of even height", [](const Request& r) { return r.height % 2 == 0; }},
        {"pictures of odd height", [](const Request& r) { return r.height % 2 == 1; }},
        {"pictures whose rows are padded",
         [](const Request& r) { return r.widthStep != r.width * r.channels; }},
        {"pictures wider than 255 pixels", [](const Request& r) { return r.width > 255; }},
        {"pictures of more than 4096 bytes",
         [](const Request& r) { return long(r.widthStep) * r.height > 4096; }},
        {"pictures as large as a photo", [](const Request& r) { return r.kind == photoPicture; }},
        {"pictures whose rows are longer than 4096 bytes",
         [](const Request& r) { return r.width * r.channels > 4096; }},
        {"pictures of more than 8 rows", [](const Request& r) { return r.height > 8; }},
        {"pictures whose width is not a multiple of 4",
         [](const Request& r) { return r.width % 4 != 0; }},
        {"pictures whose width is not a multiple of 8",
         [](const Request& r) { return r.width % 8 != 0; }},
    };
    std::vector<const Request*> ofPicture(crashed.size());
    for (const Request& request : requests) {
        ofPicture[size_t(pictureOfRequest(request))] = &request;
    }
    const auto fitting = [&](const Trait& trait) {
        bool fits = true, any = false;
        for (size_t picture = 0; picture < crashed.size(); ++picture) {
            fits &= unknown[picture] || trait.has(*ofPicture[picture]) == crashed[picture];
            any |= crashed[picture];
        }
        return fits && any;
    };
    // Where the pictures do not tell a width from a size (the wide ones are the large ones),
    // both are said.
    const Trait& wide = traits[8];
    const Trait& large = traits[9];
    if (fitting(wide) && fitting(large)) {
        return verb + " pictures wider than 255 pixels and of more than 4096 bytes";
    }
    for (const Trait& trait : traits) {
        if (fitting(trait)) {
            return verb + " " + trait.words;
        }
    }
    std::vector<std::string> named;
    for (size_t picture = 0; picture < crashed.size(); ++picture) {
        if (crashed[picture]) {
            named.push_back(labelOfPicture(int(picture)));
        }
    }
    // The labels hold commas of their own: each is named after "on".
    std::string words = verb;
    for (size_t at = 0; at < named.size(); ++at) {
        words += std::string(at == 0                  ? " "
                             : at + 1 == named.size() ? " and on "
                                                      : ", on ") +
                 named[at];
    }
    return words;
}

// Where the pictures a run crashed on after others come out right when converted alone, first
// of all: that the crash depends on the pictures converted before, and after which each crashed;
// "" where none does.
static std::string afterOthers(const std::vector<Crash>& crashes,
                               const std::vector<PictureCalls>& calls) {
    const std::vector<Request>& requests = checkRequests();
    std::vector<bool> told(size_t(checkedPictures()), false);
    std::string each;
    for (const Crash& crash : crashes) {
        const int picture = pictureOfRequest(requests[size_t(crash.number)]);
        // A run out of time names no cause: the time is the run's, and whether the pictures
        // before made the conversion slow or only spent their share of it, nothing tells.
        if (crash.timedOut || crash.before < 0 || picture >= smallPictures() ||
            told[size_t(picture)]) {
            continue;
        }
        bool rightAlone = false;
        for (const OtherCall& other : calls[size_t(picture)].others) {
            rightAlone |= other.after.empty() && rightRecord(picture, other.record);
        }
        if (rightAlone) {
            told[size_t(picture)] = true;
            each += std::string(each.empty() ? "" : ", and ") + labelOfPicture(picture) +
                    " after " + labelOfPicture(crash.before);
        }
    }
    return each.empty() ? ""
                        : "; converted alone, first of all, each picture it crashes on after "
                          "others comes out right, so the crash depends on the pictures converted "
                          "before (something kept from an earlier call, such as a table or a "
                          "buffer sized once, does not fit a later picture): it crashed on " +
                              each;
}

// How the pictures that no run crashed on came out, of those reached: "; the others are right",
// or the first wrong one with its line and hint; "" where there are none.
static std::string howTheOthersWent(const std::vector<PictureLine>& lines,
                                    const std::vector<bool>& crashed, int notTried) {
    int others = 0, right = 0;
    const PictureLine* firstWrong = nullptr;
    for (size_t picture = 0; picture < lines.size(); ++picture) {
        const PictureLine& line = lines[picture];
        if (crashed[picture] || line.line.find(": not converted") != std::string::npos) {
            continue;
        }
        ++others;
        right += line.right;
        firstWrong = firstWrong == nullptr && !line.right ? &line : firstWrong;
    }
    if (others == 0) {
        return "";
    }
    if (right == others) {
        return notTried == 0 ? "; the others are right" : "; the others tried are right";
    }
    return "; of the others, the first wrong is " + firstWrong->line +
           (firstWrong->hint.empty() ? "" : "; hint: " + firstWrong->hint);
}

Judgement judgeRuns(const std::vector<RunDone>& runs) {
    const std::vector<Request>& requests = checkRequests();
    std::vector<Bytes> inOrder(requests.size());
    std::vector<PictureCalls> calls(static_cast<size_t>(smallPictures()));
    const std::string outOfTime = "not converted: the runs ran out of time";
    LargeResults large{outOfTime, outOfTime, nullptr, 0, 0};
    std::vector<Crash> crashes;
    std::vector<bool> crashedPicture(size_t(checkedPictures()), false);
    bool firstRunsThere = false;
    std::string unreached = outOfTime;
    for (const RunDone& run : runs) {
        RunKind kind = run.kind;
        for (const RunDone* root = &run; root->kind == RunKind::resumed;) {
            if (root->resumes < 0 || size_t(root->resumes) >= runs.size() ||
                &runs[size_t(root->resumes)] == root) {
                break;
            }
            root = &runs[size_t(root->resumes)];
            kind = root->kind;
        }
        firstRunsThere |= run.kind == RunKind::inOrder;
        size_t at = 0;
        int before = -1; // the picture converted before, in this process
        // The picture of the last request done, and the one before it.
        int current = -1, prior = -1;
        for (int32_t done = 0; done < run.complete; ++done) {
            const int32_t number = run.asked[size_t(done)];
            if (number < 0 || size_t(number) >= requests.size()) {
                break;
            }
            const Request& request = requests[size_t(number)];
            const size_t size = resultSize(request);
            if (at + size > run.results.size()) {
                break;
            }
            const unsigned char* start =
                reinterpret_cast<const unsigned char*>(run.results.data()) + at;
            at += size;
            const int picture = pictureOfRequest(request);
            if (request.kind == photoPicture) {
                large.photo = start;
                large.photoSize = size;
                large.rightSeconds = run.rightSeconds;
            } else if (kind == RunKind::inOrder) {
                inOrder[size_t(number)] = Bytes(start, start + size);
            } else if (request.kind == probedPicture && size_t(number) % askedPerPicture == once) {
                const Converted converted = takenApart(Bytes(start, start + size), request);
                calls[size_t(picture)].others.push_back(
                    OtherCall{before < 0 ? "" : labelOfPicture(before), converted.record});
            }
            before = picture;
            if (picture != current) {
                prior = current;
                current = picture;
            }
        }
        if (kind == RunKind::inOrder && stoppedShort(run) &&
            stoppedAtReportedFault(run, requests)) {
            unreached = "not converted: the conversions stopped at the fault above";
        }
        if (stoppedShort(run) && !stoppedAtReportedFault(run, requests) &&
            size_t(run.complete) < run.asked.size() &&
            size_t(run.asked[size_t(run.complete)]) < requests.size()) {
            const int32_t number = run.asked[size_t(run.complete)];
            const int picture = pictureOfRequest(requests[size_t(number)]);
            const std::string how = howItEnded(run, requests[size_t(number)]);
            crashes.push_back(
                Crash{how, number, run.errors, run.timedOut, current == picture ? prior : current});
            crashedPicture[size_t(picture)] = true;
            const LibraryCheck check = libraryCheckOf(run.errors);
            const std::string missing =
                (run.timedOut ? "too slow: " : "crashed: ") + how +
                (check.words.empty()
                     ? ""
                     : ", where " + check.words + " (the C++ library's words: " + check.line + ")");
            if (picture < smallPictures()) {
                if (kind == RunKind::inOrder) {
                    calls[size_t(picture)].missing = missing;
                }
            } else if (picture == smallPictures()) {
                large.cardMissing = missing;
            } else {
                large.photoMissing = missing;
            }
        }
    }
    for (PictureCalls& picture : calls) {
        if (picture.missing.empty()) {
            picture.missing = unreached;
        }
    }
    if (large.cardMissing.rfind("not converted", 0) == 0) {
        large.cardMissing = unreached;
    }
    if (large.photo != nullptr) {
        large.photoMissing.clear();
    }
    Judgement judgement = judgeInOrder(inOrder, calls, large);
    // The pictures that no run reached before the runs' time was spent.
    std::vector<bool> notReached;
    for (size_t picture = 0; picture < calls.size(); ++picture) {
        notReached.push_back(inOrder[picture * askedPerPicture].empty() &&
                             calls[picture].missing == outOfTime);
    }
    notReached.push_back(inOrder[cardRequestIndex()].empty() && large.cardMissing == outOfTime);
    notReached.push_back(large.photo == nullptr && large.photoMissing == outOfTime);
    const int notTried = int(std::count(notReached.begin(), notReached.end(), true));
    if (!firstRunsThere) {
        judgement.verdict = "crashed";
        judgement.reason = "the conversions handed nothing back";
        return judgement;
    }
    if (crashes.empty()) {
        return judgement;
    }
    const Crash& first = crashes.front();
    bool allTimedOut = true, outOfMemory = false;
    for (const Crash& crash : crashes) {
        allTimedOut &= crash.timedOut;
        outOfMemory |= saysOutOfMemory(crash.errors);
    }
    const LibraryCheck check = libraryCheckOf(first.errors);
    const std::string said = check.words.empty() ? lastLines(first.errors, 3, 300) : check.words;
    judgement.verdict = outOfMemory ? "too much memory" : allTimedOut ? "too slow" : "crashed";
    // A how that holds a clause of its own is set apart from what follows by a comma.
    const std::string how = first.how + (first.how.find(", where") == std::string::npos ? "" : ",");
    judgement.reason =
        how + " while converting the picture " + labelOfRequest(first.number) +
        (said.empty() ? "" : ": " + said) + "; " +
        crashedOn(crashedPicture, allTimedOut ? "takes too long on" : "crashes on", notReached) +
        afterOthers(crashes, calls) + howTheOthersWent(judgement.lines, crashedPicture, notTried) +
        (notTried == 0 ? ""
                       : "; " + std::to_string(notTried) +
                             (notTried == 1 ? " picture was" : " pictures were") +
                             " not reached in the time the check has");
    judgement.kind = judgement.verdict;
    return judgement;
}

// The last lines of `text` that hold something, joined with " / ": at most `lines` of them and
// `characters` in all, the end kept.
static std::string lastLines(const std::string& text, size_t lines, size_t characters) {
    std::vector<std::string> kept;
    size_t end = text.size();
    while (end > 0 && kept.size() < lines) {
        const size_t start = text.rfind('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = text.substr(from, end - from);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
            kept.insert(kept.begin(), line);
        }
        end = start == std::string::npos ? 0 : start;
    }
    std::string joined;
    for (const std::string& line : kept) {
        joined += (joined.empty() ? "" : " / ") + line;
    }
    return joined.size() > characters ? "..." + joined.substr(joined.size() - characters + 3)
                                      : joined;
}

std::string crashDetail(const std::string& how, const Request& dyingOn, const std::string& errors) {
    const std::string said = lastLines(errors, 3, 300);
    return how + " while converting the picture " + labelOf(dyingOn) +
           (said.empty() ? "" : ": " + said);
}
