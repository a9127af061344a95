#include "runs.h"

#include <algorithm>
#include <cstring>

size_t regionSize(const RequestHeader& header) {
    return 2 * size_t(header.guard) + size_t(header.widthStep) * size_t(header.height);
}

size_t handedBackSize(const RequestHeader& header) {
    const size_t region = regionSize(header);
    if (header.kind != photoPicture) {
        return region + sizeof(HeapReport);
    }
    const size_t rowBytes = size_t(header.width) * size_t(header.channels);
    return 2 * size_t(header.guard) + 2 * sizeof(HeapReport) + sizeof(double) +
           2 * size_t(header.height) * sizeof(uint64_t) + sizeof(int32_t) + rowBytes;
}

// Bytes that differ from their neighbours, the same wherever they are made (xorshift).
static uint64_t mixedWord(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state * 0x2545F4914F6CDD1DULL;
}

void fillPhotoRegion(std::vector<unsigned char>& region, const RequestHeader& header) {
    const size_t rowBytes = size_t(header.width) * size_t(header.channels);
    region.resize(regionSize(header));
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    size_t at = 0;
    for (; at + 8 <= region.size(); at += 8) {
        const uint64_t eight = mixedWord(state);
        std::memcpy(&region[at], &eight, 8);
    }
    for (; at < region.size(); ++at) {
        region[at] = (unsigned char)mixedWord(state);
    }
    for (int row = 0; row < header.height; ++row) {
        unsigned char* fill =
            &region[size_t(header.guard) + size_t(row) * size_t(header.widthStep)];
        std::memset(fill + rowBytes, 0xA5, size_t(header.widthStep) - rowBytes);
    }
}

std::vector<unsigned char> photoRegion(const RequestHeader& header) {
    std::vector<unsigned char> region;
    fillPhotoRegion(region, header);
    return region;
}

std::vector<uint64_t> rowHashes(const unsigned char* record, const RequestHeader& header) {
    const size_t rowBytes = size_t(header.width) * size_t(header.channels);
    std::vector<uint64_t> hashes(size_t(header.height));
    for (int row = 0; row < header.height; ++row) {
        const unsigned char* at = record + size_t(row) * size_t(header.widthStep);
        uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a, eight bytes a step
        size_t b = 0;
        for (; b + 8 <= rowBytes; b += 8) {
            uint64_t word;
            std::memcpy(&word, at + b, 8);
            hash = (hash ^ word) * 0x100000001b3ULL;
        }
        for (; b < rowBytes; ++b) {
            hash = (hash ^ at[b]) * 0x100000001b3ULL;
        }
        hashes[size_t(row)] = hash;
    }
    return hashes;
}

static RunDone runOf(RunKind kind, std::vector<int32_t> asked) {
    return RunDone{kind, -1, std::move(asked), 0, 0, 0, false, 0, "", ""};
}

// The requests of each small picture, by the picture's number, in their order.
static std::vector<std::vector<int32_t>>
requestsOfPictures(const std::vector<RequestHeader>& headers) {
    std::vector<std::vector<int32_t>> pictures;
    for (size_t number = 0; number < headers.size(); ++number) {
        if (headers[number].kind != probedPicture) {
            continue;
        }
        const size_t picture = size_t(headers[number].picture);
        if (pictures.size() <= picture) {
            pictures.resize(picture + 1);
        }
        pictures[picture].push_back(int32_t(number));
    }
    return pictures;
}

// A picture's first two requests: converted once, and twice in a row.
static std::vector<int32_t> onceAndTwice(const std::vector<int32_t>& requests) {
    return std::vector<int32_t>(requests.begin(),
                                requests.begin() + std::min<size_t>(2, requests.size()));
}

std::vector<RunDone> plannedRuns(const std::vector<RequestHeader>& headers) {
    std::vector<int32_t> inOrder, photo;
    for (size_t number = 0; number < headers.size(); ++number) {
        (headers[number].kind == photoPicture ? photo : inOrder).push_back(int32_t(number));
    }
    std::vector<RunDone> runs{runOf(RunKind::inOrder, inOrder)};
    if (!photo.empty()) {
        runs.push_back(runOf(RunKind::photo, photo));
    }
    const std::vector<std::vector<int32_t>> pictures = requestsOfPictures(headers);
    std::vector<int32_t> reversed;
    for (auto picture = pictures.rbegin(); picture != pictures.rend(); ++picture) {
        const std::vector<int32_t> both = onceAndTwice(*picture);
        reversed.insert(reversed.end(), both.begin(), both.end());
    }
    runs.push_back(runOf(RunKind::reversed, reversed));
    for (const std::vector<int32_t>& picture : pictures) {
        runs.push_back(runOf(RunKind::alone, onceAndTwice(picture)));
    }
    return runs;
}

bool stoppedShort(const RunDone& run) {
    return size_t(run.complete) < run.asked.size();
}

RunDone resumedRun(const RunDone& ended, int32_t number,
                   const std::vector<RequestHeader>& headers) {
    RunDone resumed = runOf(RunKind::resumed, {});
    resumed.resumes = number;
    // A run that ended itself at a fault of its memory stopped there on purpose: the fault is
    // told, and what comes after it in that run is not tried.
    const bool crashed = ended.signal != 0 || ended.status != 0 || ended.timedOut;
    if (!stoppedShort(ended) || !crashed) {
        return resumed;
    }
    const RequestHeader& stoppedOn = headers[size_t(ended.asked[size_t(ended.complete)])];
    size_t next = size_t(ended.complete) + 1;
    while (next < ended.asked.size()) {
        const RequestHeader& header = headers[size_t(ended.asked[next])];
        if (header.kind != stoppedOn.kind || header.picture != stoppedOn.picture) {
            break;
        }
        ++next;
    }
    resumed.asked.assign(ended.asked.begin() + long(next), ended.asked.end());
    return resumed;
}

namespace {
// What stands before a run's bytes when it is handed back.
struct RunRecord {
    int32_t kind, resumes, asked, complete, signal, status, timedOut, spare;
    double rightSeconds;
    uint64_t resultsSize, errorsSize;
};
} // namespace

static RunRecord recordOf(const RunDone& run) {
    return RunRecord{int32_t(run.kind),
                     run.resumes,
                     int32_t(run.asked.size()),
                     run.complete,
                     run.signal,
                     run.status,
                     int32_t(run.timedOut),
                     0,
                     run.rightSeconds,
                     uint64_t(run.results.size()),
                     uint64_t(run.errors.size())};
}

void handBackRun(const RunDone& run,
                 const std::function<void(const unsigned char*, size_t)>& handBack) {
    const RunRecord record = recordOf(run);
    handBack(reinterpret_cast<const unsigned char*>(&record), sizeof record);
    handBack(reinterpret_cast<const unsigned char*>(run.asked.data()),
             run.asked.size() * sizeof(int32_t));
    handBack(reinterpret_cast<const unsigned char*>(run.results.data()), run.results.size());
    handBack(reinterpret_cast<const unsigned char*>(run.errors.data()), run.errors.size());
}

bool decodedRuns(const std::string& bytes, std::vector<RunDone>& runs) {
    size_t at = 0;
    while (at < bytes.size()) {
        RunRecord record;
        if (bytes.size() - at < sizeof record) {
            return false;
        }
        std::memcpy(&record, bytes.data() + at, sizeof record);
        at += sizeof record;
        const uint64_t left = bytes.size() - at;
        if (record.kind < 0 || record.kind > int32_t(RunKind::resumed) || record.asked < 0 ||
            record.complete < 0 || record.complete > record.asked ||
            uint64_t(record.asked) * sizeof(int32_t) > left ||
            record.resultsSize > left - uint64_t(record.asked) * sizeof(int32_t) ||
            record.errorsSize >
                left - uint64_t(record.asked) * sizeof(int32_t) - record.resultsSize) {
            return false;
        }
        RunDone run{RunKind(record.kind),
                    record.resumes,
                    std::vector<int32_t>(size_t(record.asked)),
                    record.complete,
                    record.signal,
                    record.status,
                    record.timedOut != 0,
                    record.rightSeconds,
                    "",
                    ""};
        std::memcpy(run.asked.data(), bytes.data() + at, run.asked.size() * sizeof(int32_t));
        at += run.asked.size() * sizeof(int32_t);
        run.results = bytes.substr(at, size_t(record.resultsSize));
        at += size_t(record.resultsSize);
        run.errors = bytes.substr(at, size_t(record.errorsSize));
        at += size_t(record.errorsSize);
        runs.push_back(std::move(run));
    }
    return true;
}
