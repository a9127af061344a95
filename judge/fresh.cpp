#include "fresh.h"

#include <chrono>
#include <cstring>

#include <opencv2/core.hpp>

#include "oracle.h"

using Clock = std::chrono::steady_clock;

static double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

static void handBackReport(const HandBack& handBack, const HeapReport& report) {
    handBack(reinterpret_cast<const unsigned char*>(&report), sizeof report);
}

// The photo: converted once and timed, handed back, converted again, and its rows hashed.
static bool convertPhoto(Conversion convert, const Asked& asked, int32_t number,
                         const HandBack& handBack) {
    RequestHeader once = asked.header;
    once.times = 1;
    std::vector<unsigned char>* region = new std::vector<unsigned char>(asked.region);
    const Clock::time_point start = Clock::now();
    const HeapReport first = convertGuarded(convert, once, region->data(), number);
    const double seconds = secondsSince(start);
    handBack(region->data(), region->size());
    handBackReport(handBack, first);
    handBack(reinterpret_cast<const unsigned char*>(&seconds), sizeof seconds);
    if (first.fault != HeapFault::none) {
        // The result is handed back whole, its second call untried, so that the fault is told.
        handBackReport(handBack, first);
        const std::vector<uint64_t> none(size_t(once.height), 0);
        handBack(reinterpret_cast<const unsigned char*>(none.data()),
                 none.size() * sizeof(uint64_t));
        return false;
    }
    const HeapReport second = convertGuarded(convert, once, region->data(), number);
    handBackReport(handBack, second);
    const std::vector<uint64_t> hashes = rowHashes(region->data() + once.guard, once);
    handBack(reinterpret_cast<const unsigned char*>(hashes.data()),
             hashes.size() * sizeof(uint64_t));
    if (second.fault != HeapFault::none) {
        return false;
    }
    delete region;
    return true;
}

// Converts the requests of one run, handing back each result as soon as it is there, so that a
// crash shows which picture it came on. Once a conversion has damaged memory of its own,
// nothing more is converted, and nothing freed.
static void convertRun(Conversion convert, const std::vector<Asked>& asked, const RunDone& run,
                       const HandBack& handBack) {
    for (int32_t number : run.asked) {
        const Asked& request = asked[size_t(number)];
        if (request.header.kind == photoPicture) {
            if (!convertPhoto(convert, request, number, handBack)) {
                return;
            }
            continue;
        }
        std::vector<unsigned char>* region = new std::vector<unsigned char>(request.region);
        const HeapReport report = convertGuarded(convert, request.header, region->data(), number);
        handBack(region->data(), region->size());
        handBackReport(handBack, report);
        if (report.fault != HeapFault::none) {
            return;
        }
        delete region;
    }
}

// How long the right conversion takes on the photo here: the better of two tries.
static double rightSecondsOn(const Asked& photo) {
    const RequestHeader& header = photo.header;
    cv::Mat pixels(header.height, header.width, CV_8UC(header.channels),
                   const_cast<unsigned char*>(&photo.region[size_t(header.guard)]),
                   size_t(header.widthStep));
    double best = 0;
    for (int time = 0; time < 2; ++time) {
        const Clock::time_point start = Clock::now();
        const cv::Mat converted = expectedConversion(pixels);
        const double seconds = secondsSince(start);
        best = time == 0 || seconds < best ? seconds : best;
    }
    return best;
}

// The time a run has: the photo's is past the bound of too slow, so that its time is told.
static double secondsFor(const RunDone& run, double left) {
    const double own = run.kind == RunKind::photo
                           ? std::max(tooSlowSeconds, tooSlowTimes * run.rightSeconds) + 1
                           : runSecondsEach;
    return std::max(0.001, std::min(own, left));
}

// How many requests of `run` the bytes it handed back hold whole, and those bytes.
static int32_t keepWholeResults(RunDone& run, const std::vector<Asked>& asked) {
    size_t at = 0;
    int32_t whole = 0;
    for (int32_t number : run.asked) {
        const size_t size = handedBackSize(asked[size_t(number)].header);
        if (at + size > run.results.size()) {
            break;
        }
        at += size;
        ++whole;
    }
    run.results.resize(at);
    return whole;
}

std::vector<Asked> preparedRequests(const std::vector<Asked>& given) {
    std::vector<Asked> asked = given;
    for (Asked& request : asked) {
        if (request.header.kind == photoPicture) {
            request.region = photoRegion(request.header);
        }
    }
    return asked;
}

RunDone convertedRun(Conversion convert, const std::vector<Asked>& asked, RunDone run,
                     double left) {
    if (run.kind == RunKind::photo) {
        run.rightSeconds = rightSecondsOn(asked[size_t(run.asked.front())]);
    }
    const ApartRun apart =
        runApart([&](const HandBack& toParent) { convertRun(convert, asked, run, toParent); },
                 secondsFor(run, left));
    run.signal = apart.signal;
    run.status = apart.status;
    run.timedOut = apart.timedOut;
    run.results = apart.results;
    run.errors = apart.errorsTail;
    run.complete = keepWholeResults(run, asked);
    return run;
}

void convertInRuns(Conversion convert, const std::vector<Asked>& given, const HandBack& handBack) {
    // The photo is made once here, and each process that converts it starts from a copy.
    const std::vector<Asked> asked = preparedRequests(given);
    std::vector<RequestHeader> headers;
    for (const Asked& request : asked) {
        headers.push_back(request.header);
    }
    std::vector<RunDone> runs = plannedRuns(headers);
    const Clock::time_point start = Clock::now();
    for (size_t number = 0; number < runs.size(); ++number) {
        const double left = runsSeconds - secondsSince(start);
        if (left <= 0) {
            break; // the runs not made are missing from what is handed back, and judged so
        }
        const RunDone run = convertedRun(convert, asked, runs[number], left);
        const std::string encoded = encodedRun(run);
        handBack(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size());
        // What a run did not reach goes on next, before the other runs.
        RunDone resumed = resumedRun(run, int32_t(number), headers);
        if (!resumed.asked.empty()) {
            runs.insert(runs.begin() + long(number) + 1, std::move(resumed));
        }
    }
}
