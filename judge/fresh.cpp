#include "fresh.h"

#include <chrono>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

using Clock = std::chrono::steady_clock;

static double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

static void handBackReport(const HandBack& handBack, const HeapReport& report) {
    handBack(reinterpret_cast<const unsigned char*>(&report), sizeof report);
}

// How long the right conversion takes on the photo's record at `record`, in place, as the
// conversion works: OpenCV's flip and its swap of red and blue. The record is converted.
static double rightSecondsOn(unsigned char* record, const RequestHeader& header) {
    // On one thread, as the conversion runs: OpenCV's own threads would count against the
    // sandbox's processes, and a share of the machine's cores is no measure of the right time.
    cv::setNumThreads(0);
    cv::Mat pixels(header.height, header.width, CV_8UC3, record, size_t(header.widthStep));
    const Clock::time_point start = Clock::now();
    cv::flip(pixels, pixels, 0);
    cv::cvtColor(pixels, pixels, cv::COLOR_BGR2RGB);
    return secondsSince(start);
}

// The photo, made here: the right conversion timed on it first (its time handed back before
// anything else, so that it is known however the rest ends) and its rows hashed, then the
// conversion once, timed, and again; what is handed back is described in runs.h.
static bool convertPhoto(Conversion convert, const Asked& asked, int32_t number,
                         const HandBack& handBack) {
    RequestHeader once = asked.header;
    once.times = 1;
    std::vector<unsigned char>* region = new std::vector<unsigned char>(photoRegion(once));
    unsigned char* record = region->data() + once.guard;
    const double right = rightSecondsOn(record, once);
    handBack(reinterpret_cast<const unsigned char*>(&right), sizeof right);
    const std::vector<uint64_t> rightHashes = rowHashes(record, once);
    fillPhotoRegion(*region, once); // as it was before the right conversion
    const size_t guard = size_t(once.guard), rowBytes = size_t(once.width) * 3;
    const size_t recordSize = region->size() - 2 * guard;

    const Clock::time_point start = Clock::now();
    const HeapReport first = convertGuarded(convert, once, region->data(), number);
    const double seconds = secondsSince(start);
    const std::vector<uint64_t> onceHashes = rowHashes(record, once);
    int32_t wrongRow = -1;
    for (size_t row = 0; row < onceHashes.size() && wrongRow < 0; ++row) {
        wrongRow = onceHashes[row] != rightHashes[row] ? int32_t(row) : -1;
    }
    std::vector<unsigned char> rowFound(rowBytes, 0);
    if (wrongRow >= 0) {
        std::memcpy(rowFound.data(), record + size_t(wrongRow) * size_t(once.widthStep), rowBytes);
    }
    handBack(region->data(), guard);
    handBack(region->data() + guard + recordSize, guard);
    handBackReport(handBack, first);
    handBack(reinterpret_cast<const unsigned char*>(&seconds), sizeof seconds);
    const bool faulted = first.fault != HeapFault::none;
    const HeapReport second =
        faulted ? first : convertGuarded(convert, once, region->data(), number);
    handBackReport(handBack, second);
    const std::vector<uint64_t> twiceHashes =
        faulted ? std::vector<uint64_t>(onceHashes.size(), 0) : rowHashes(record, once);
    handBack(reinterpret_cast<const unsigned char*>(onceHashes.data()),
             onceHashes.size() * sizeof(uint64_t));
    handBack(reinterpret_cast<const unsigned char*>(twiceHashes.data()),
             twiceHashes.size() * sizeof(uint64_t));
    handBack(reinterpret_cast<const unsigned char*>(&wrongRow), sizeof wrongRow);
    handBack(rowFound.data(), rowFound.size());
    if (faulted || second.fault != HeapFault::none) {
        return false; // the memory of this process can no longer be trusted, nor freed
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

// The time a run has: the photo's is past the bound of too slow wherever the right conversion
// takes less than a tenth of a second.
static double secondsFor(const RunDone& run, double left) {
    const double own = run.kind == RunKind::photo ? photoRunSeconds : runSecondsEach;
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

RunDone convertedRun(Conversion convert, const std::vector<Asked>& asked, RunDone run,
                     double left) {
    const ApartRun apart =
        runApart([&](const HandBack& toParent) { convertRun(convert, asked, run, toParent); },
                 secondsFor(run, left));
    run.signal = apart.signal;
    run.status = apart.status;
    run.timedOut = apart.timedOut;
    run.results = apart.results;
    run.errors = apart.errorsTail;
    if (run.kind == RunKind::photo && run.results.size() >= sizeof run.rightSeconds) {
        std::memcpy(&run.rightSeconds, run.results.data(), sizeof run.rightSeconds);
        run.results.erase(0, sizeof run.rightSeconds);
    }
    run.complete = keepWholeResults(run, asked);
    return run;
}

void convertInRuns(Conversion convert, const std::vector<Asked>& given, const HandBack& handBack) {
    const std::vector<Asked>& asked = given;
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
        handBackRun(run, handBack);
        // What a run did not reach goes on next, before the other runs.
        RunDone resumed = resumedRun(run, int32_t(number), headers);
        if (!resumed.asked.empty()) {
            runs.insert(runs.begin() + long(number) + 1, std::move(resumed));
        }
    }
}
