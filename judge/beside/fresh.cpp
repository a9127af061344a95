#include "fresh.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform.h"

using Clock = std::chrono::steady_clock;

static double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

static void handBackReport(const HandBack& handBack, const HeapReport& report) {
    handBack(reinterpret_cast<const unsigned char*>(&report), sizeof report);
}

// How long the right conversion takes on the photo `header` describes: OpenCV's flip and its
// swap of red and blue, in place, on a photo made for it.
static double rightSecondsOnPhoto(const RequestHeader& header) {
    // On one thread, as the conversion runs: OpenCV's own threads would count against the
    // sandbox's processes, and a share of the machine's cores is no measure of the right time.
    cv::setNumThreads(0);
    std::vector<unsigned char> region = photoRegion(header);
    cv::Mat pixels(header.height, header.width, CV_8UC3, region.data() + header.guard,
                   size_t(header.widthStep));
    const double start = processorSeconds();
    cv::flip(pixels, pixels, 0);
    cv::cvtColor(pixels, pixels, cv::COLOR_BGR2RGB);
    return processorSeconds() - start;
}

// The hash of each row of the right result, made from the photo's record before any call: row
// i of it is row H - 1 - i of the record, its channels reversed. A row at a time, so that only
// one row is written beside the record.
static std::vector<uint64_t> rightRowHashes(const unsigned char* record,
                                            const RequestHeader& header) {
    const size_t rowBytes = size_t(header.width) * 3;
    std::vector<uint64_t> hashes(size_t(header.height));
    cv::Mat reversed(1, header.width, CV_8UC3);
    for (int row = 0; row < header.height; ++row) {
        const cv::Mat given(1, header.width, CV_8UC3,
                            const_cast<unsigned char*>(record) + size_t(row) * header.widthStep);
        cv::cvtColor(given, reversed, cv::COLOR_BGR2RGB);
        hashes[size_t(header.height - 1 - row)] = rowHash(reversed.data, rowBytes);
    }
    return hashes;
}

// The photo's row `row` as it was before any call, made again from the photo's own bytes.
static void photoRowBefore(const RequestHeader& header, int row, unsigned char* into) {
    photoBytes(header, size_t(header.guard) + size_t(row) * size_t(header.widthStep),
               size_t(header.width) * size_t(header.channels), into);
}

// Where the wrong bytes of each row of the photo's result lie, for the rows whose hash differs
// from the right one's: against the right row and the row as it was before the call, each made
// again here, since the record itself holds the result now. Row i's right row is row H - 1 - i
// as it was, its channels reversed, so the rows go in pairs and each is made once.
static std::vector<WrongInRow> wrongRowsOfPhoto(const unsigned char* record,
                                                const RequestHeader& header,
                                                const std::vector<uint64_t>& found,
                                                const std::vector<uint64_t>& right) {
    const size_t channels = size_t(header.channels);
    const size_t rowBytes = size_t(header.width) * channels;
    std::vector<WrongInRow> wrong(found.size(), WrongInRow{-1, -1, 0, 0, 0, 0, 0, 0});
    std::vector<unsigned char> top(rowBytes), bottom(rowBytes), reversed(rowBytes);
    const auto reversedChannels = [&](const std::vector<unsigned char>& row) {
        for (size_t pixel = 0; pixel < rowBytes; pixel += channels) {
            std::reverse_copy(row.begin() + long(pixel), row.begin() + long(pixel + channels),
                              reversed.begin() + long(pixel));
        }
        return reversed.data();
    };
    const auto summed = [&](int row, const std::vector<unsigned char>& before,
                            const std::vector<unsigned char>& mirrored) {
        if (found[size_t(row)] != right[size_t(row)]) {
            wrong[size_t(row)] =
                wrongInRow(record + size_t(row) * size_t(header.widthStep),
                           reversedChannels(mirrored), before.data(), rowBytes, header.channels);
        }
    };
    for (int row = 0; row <= (header.height - 1) / 2; ++row) {
        const int partner = header.height - 1 - row;
        if (found[size_t(row)] == right[size_t(row)] &&
            found[size_t(partner)] == right[size_t(partner)]) {
            continue;
        }
        photoRowBefore(header, row, top.data());
        photoRowBefore(header, partner, bottom.data());
        summed(row, top, bottom);
        if (partner != row) {
            summed(partner, bottom, top);
        }
    }
    return wrong;
}

// The window of the result around its first wrong byte, in `wrongRow`, as it is handed back
// (runs.h): its place, then its bytes; zeros for none.
static std::vector<unsigned char> windowOfResult(const unsigned char* record,
                                                 const RequestHeader& header, int32_t wrongRow,
                                                 const std::vector<WrongInRow>& wrong) {
    const size_t channels = size_t(header.channels);
    const size_t windowBytes = size_t(windowColumns) * channels;
    std::vector<unsigned char> window(size_t(windowRows) * windowBytes, 0);
    WindowPlace place{0, 0};
    if (wrongRow >= 0) {
        place = windowAround(wrongRow, wrong[size_t(wrongRow)].first / header.channels,
                             header.width, header.height);
        for (int r = 0; r < windowRows && place.top + r < header.height; ++r) {
            std::memcpy(&window[size_t(r) * windowBytes],
                        record + size_t(place.top + r) * size_t(header.widthStep) +
                            size_t(place.left) * channels,
                        std::min(windowBytes, size_t(header.width - place.left) * channels));
        }
    }
    std::vector<unsigned char> handed(sizeof place);
    std::memcpy(handed.data(), &place, sizeof place);
    handed.insert(handed.end(), window.begin(), window.end());
    return handed;
}

// The photo, made here, and the hashes of its right result's rows; then the conversion once,
// timed, and again where the first came out right. What is handed back is described in runs.h.
// The right conversion is timed outside this process, and only where it is needed
// (convertedRun()).
static bool convertPhoto(Conversion convert, const Asked& asked, int32_t number,
                         const HandBack& handBack) {
    RequestHeader once = asked.header;
    once.times = 1;
    const size_t regionBytes = regionSize(once);
    unsigned char* region = newPictureBlock(regionBytes);
    if (region == nullptr) {
        std::abort(); // as a failed new would end it: the run is judged as it ended
    }
    photoBytes(once, 0, regionBytes, region);
    unsigned char* record = region + once.guard;
    const std::vector<uint64_t> rightHashes = rightRowHashes(record, once);
    const size_t guard = size_t(once.guard), rowBytes = size_t(once.width) * 3;
    const size_t recordSize = regionBytes - 2 * guard;

    // In processor time, the conversion's threads' together: a conversion on many threads
    // waits for processors on a busy machine, and a bound on the clock's time would then judge
    // the same conversion too slow or not as the machine happened to be.
    const double start = processorSeconds();
    const HeapReport first = convertGuarded(convert, once, region, number);
    const double seconds = processorSeconds() - start;
    const std::vector<uint64_t> onceHashes = rowHashes(record, once);
    int32_t wrongRow = -1;
    for (size_t row = 0; row < onceHashes.size() && wrongRow < 0; ++row) {
        wrongRow = onceHashes[row] != rightHashes[row] ? int32_t(row) : -1;
    }
    std::vector<unsigned char> rowFound(rowBytes, 0);
    if (wrongRow >= 0) {
        std::memcpy(rowFound.data(), record + size_t(wrongRow) * size_t(once.widthStep), rowBytes);
    }
    // Where the first call's wrong bytes lie, before a second call changes the record.
    const std::vector<WrongInRow> wrong = wrongRowsOfPhoto(record, once, onceHashes, rightHashes);
    const std::vector<unsigned char> window = windowOfResult(record, once, wrongRow, wrong);
    handBack(region, guard);
    handBack(region + guard + recordSize, guard);
    handBackReport(handBack, first);
    handBack(reinterpret_cast<const unsigned char*>(&seconds), sizeof seconds);
    // A second call is made where the first came out right: a first call that faulted, or
    // whose bytes are wrong, decides the photo's line, and the second would only cost its time.
    const bool faulted = first.fault != HeapFault::none;
    const bool again = !faulted && wrongRow < 0;
    const HeapReport second = again ? convertGuarded(convert, once, region, number) : first;
    handBackReport(handBack, second);
    const std::vector<uint64_t> twiceHashes =
        again ? rowHashes(record, once) : std::vector<uint64_t>(onceHashes.size(), 0);
    handBack(reinterpret_cast<const unsigned char*>(onceHashes.data()),
             onceHashes.size() * sizeof(uint64_t));
    handBack(reinterpret_cast<const unsigned char*>(twiceHashes.data()),
             twiceHashes.size() * sizeof(uint64_t));
    handBack(reinterpret_cast<const unsigned char*>(&wrongRow), sizeof wrongRow);
    handBack(rowFound.data(), rowFound.size());
    handBack(reinterpret_cast<const unsigned char*>(wrong.data()),
             wrong.size() * sizeof(WrongInRow));
    handBack(window.data(), window.size());
    if (faulted || second.fault != HeapFault::none) {
        return false; // the memory of this process can no longer be trusted, nor freed
    }
    deletePictureBlock(region, regionBytes);
    return true;
}

// Converts the requests of one run, handing back each result as soon as it is there, so that a
// crash shows which picture it came on. Once a conversion has damaged memory of its own,
// nothing more is converted, and nothing freed; a byte reached past a picture at a page's end
// damaged nothing, and the run goes on.
static void convertRun(Conversion convert, const std::vector<Asked>& asked,
                       const std::vector<int32_t>& numbers, const HandBack& handBack) {
    for (int32_t number : numbers) {
        const Asked& request = asked[size_t(number)];
        if (request.header.kind == photoPicture) {
            if (!convertPhoto(convert, request, number, handBack)) {
                return;
            }
            continue;
        }
        std::vector<unsigned char>* region = new std::vector<unsigned char>(request.region);
        const HeapReport report =
            request.header.kind == pageEndPicture
                ? convertAtPageEnd(convert, request.header, region->data(), number)
                : convertGuarded(convert, request.header, region->data(), number);
        handBack(region->data(), region->size());
        handBackReport(handBack, report);
        if (damagesMemory(report.fault)) {
            return;
        }
        delete region;
    }
}

// The time a run has: the photo's is past the bound of too slow wherever the right conversion
// takes less than a tenth of a second.
static TimeBounds boundsOf(const RunDone& run) {
    const double own = run.kind == RunKind::photo ? photoRunSeconds : runSecondsEach;
    return TimeBounds{own, own * clockTimes};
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

// How long the conversion of the photo took in `run`, as it handed back; 0 where it did not.
static double photoSeconds(const RunDone& run, const std::vector<Asked>& asked) {
    const RequestHeader& header = asked[size_t(run.asked.front())].header;
    const size_t at = 2 * size_t(header.guard) + sizeof(HeapReport);
    double seconds = 0;
    if (run.results.size() >= at + sizeof seconds) {
        std::memcpy(&seconds, run.results.data() + at, sizeof seconds);
    }
    return seconds;
}

// A run's task, as its process is given it: the numbers of the requests it converts.
static std::string taskOf(const RunDone& run) {
    return std::string(reinterpret_cast<const char*>(run.asked.data()),
                       run.asked.size() * sizeof(int32_t));
}

// The numbers of the requests that `task` asks for; none where it is not a task of `asked`.
static std::vector<int32_t> numbersOf(const std::string& task, const std::vector<Asked>& asked) {
    std::vector<int32_t> numbers(task.size() / sizeof(int32_t));
    std::memcpy(numbers.data(), task.data(), numbers.size() * sizeof(int32_t));
    for (int32_t number : numbers) {
        if (task.size() % sizeof(int32_t) != 0 || number < 0 || size_t(number) >= asked.size()) {
            return {};
        }
    }
    return numbers;
}

static void convertTask(Conversion convert, const std::vector<Asked>& asked,
                        const std::string& task, const HandBack& handBack) {
    convertRun(convert, asked, numbersOf(task, asked), handBack);
}

void doConvertedRun(Conversion convert, const std::vector<Asked>& asked) {
    doApartWork([&](const std::string& task, const HandBack& toParent) {
        convertTask(convert, asked, task, toParent);
    });
}

RunDone convertedRun(Conversion convert, const std::vector<Asked>& asked, RunDone run) {
    const ApartRun apart = runApart(
        taskOf(run),
        [&](const std::string& task, const HandBack& toParent) {
            convertTask(convert, asked, task, toParent);
        },
        boundsOf(run));
    run.signal = apart.signal;
    run.status = apart.status;
    run.timedOut = apart.timedOut;
    run.onTheClock = apart.onTheClock;
    run.processorSeconds = apart.processorSeconds;
    run.waitedForProcessor = apart.waitedForProcessor;
    run.results = apart.results;
    run.errors = apart.errorsTail;
    run.complete = keepWholeResults(run, asked);
    if (run.kind == RunKind::photo && (run.timedOut || photoSeconds(run, asked) > tooSlowSeconds)) {
        run.rightSeconds = rightSecondsOnPhoto(asked[size_t(run.asked.front())].header);
    }
    return run;
}

// A conversion's threads have stacks of 2 MiB, glibc's own where no stack limit is set, rather
// than the stack limit's 8 MiB: the class check's sandbox counts a thread's stack whole in the
// memory of its process as soon as the thread starts (sandbox.h), and 64 threads then take
// 128 MiB of the 512 MiB. In both checks alike, so that a thread that needs more overflows its
// stack in both.
static const size_t threadStackBytes = size_t(2) << 20;

void convertInRuns(Conversion convert, const std::vector<Asked>& given, const HandBack& handBack) {
    keepThreadsSmall(threadStackBytes);
    const std::vector<Asked>& asked = given;
    std::vector<RequestHeader> headers;
    for (const Asked& request : asked) {
        headers.push_back(request.header);
    }
    std::vector<RunDone> runs = plannedRuns(headers);
    const Clock::time_point start = Clock::now();
    double processorUsed = 0, waitedForProcessor = 0;
    for (size_t number = 0; number < runs.size(); ++number) {
        // A run starts only with the whole of its time, so that how it ends never depends on
        // how long the runs before it took; the runs not made are missing from what is handed
        // back, and judged so. The clock's share leaves out what the runs waited for a
        // processor, as each run's own bound does.
        const TimeBounds bounds = boundsOf(runs[number]);
        if (processorUsed + bounds.processorSeconds > runsSeconds ||
            secondsSince(start) - waitedForProcessor + bounds.clockSeconds >
                runsSeconds * clockTimes) {
            break;
        }
        const RunDone run = convertedRun(convert, asked, runs[number]);
        processorUsed += run.processorSeconds;
        waitedForProcessor += run.waitedForProcessor;
        handBackRun(run, handBack);
        // What a run did not reach goes on next, before the other runs.
        RunDone resumed = resumedRun(run, int32_t(number), headers);
        if (!resumed.asked.empty()) {
            runs.insert(runs.begin() + long(number) + 1, std::move(resumed));
        }
    }
}
