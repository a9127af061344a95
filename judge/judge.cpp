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

namespace {
// A run that ended before its last picture: how, on which request, and what it said last.
struct Crash {
    std::string how;
    int32_t number;
    std::string errors;
    bool timedOut;
};
} // namespace

static std::string howItEnded(const RunDone& run, const Request& dyingOn) {
    if (run.timedOut && dyingOn.kind == photoPicture) {
        return "took longer than " + secondsText(photoRunSeconds) +
               ", where the right conversion takes " + secondsText(run.rightSeconds) + " here,";
    }
    if (run.timedOut) {
        return "took longer than " + secondsText(runSecondsEach);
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
// else their names: "crashes on pictures of one row".
static std::string crashedOn(const std::vector<bool>& crashed, const std::string& verb) {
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
        {"pictures as large as a photo", [](const Request& r) { return r.kind == photoPicture; }},
    };
    std::vector<const Request*> ofPicture(crashed.size());
    for (const Request& request : requests) {
        ofPicture[size_t(pictureOfRequest(request))] = &request;
    }
    for (const Trait& trait : traits) {
        bool fits = true, any = false;
        for (size_t picture = 0; picture < crashed.size(); ++picture) {
            fits &= trait.has(*ofPicture[picture]) == crashed[picture];
            any |= crashed[picture];
        }
        if (fits && any) {
            return verb + " " + trait.words;
        }
    }
    std::string named;
    for (size_t picture = 0; picture < crashed.size(); ++picture) {
        if (crashed[picture]) {
            named += (named.empty() ? "" : "; ") + labelOfPicture(int(picture));
        }
    }
    return verb + " " + named;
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
            crashes.push_back(Crash{how, number, run.errors, run.timedOut});
            crashedPicture[size_t(picture)] = true;
            const std::string missing = (run.timedOut ? "too slow: " : "crashed: ") + how;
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
    int notTried = 0;
    for (size_t picture = 0; picture < calls.size(); ++picture) {
        notTried +=
            inOrder[picture * askedPerPicture].empty() && calls[picture].missing == outOfTime;
    }
    notTried += inOrder[cardRequestIndex()].empty() && large.cardMissing == outOfTime;
    notTried += large.photo == nullptr && large.photoMissing == outOfTime;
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
    const int crashedPictures = int(std::count(crashedPicture.begin(), crashedPicture.end(), true));
    const int others = judgement.pictures - crashedPictures - notTried;
    const std::string said = lastLines(first.errors, 3, 300);
    judgement.verdict = outOfMemory ? "too much memory" : allTimedOut ? "too slow" : "crashed";
    judgement.reason =
        first.how + " while converting the picture " + labelOfRequest(first.number) +
        (said.empty() ? "" : ": " + said) + "; " +
        crashedOn(crashedPicture, allTimedOut ? "takes too long on" : "crashes on") +
        (others == 0                                          ? ""
         : judgement.picturesRight == others && notTried == 0 ? "; the others are right"
         : judgement.picturesRight == others                  ? "; the others tried are right"
                                             : "; some of the others are wrong too") +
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
