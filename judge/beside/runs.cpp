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
    const size_t window = size_t(windowRows) * size_t(windowColumns) * size_t(header.channels);
    return 2 * size_t(header.guard) + 2 * sizeof(HeapReport) + sizeof(double) +
           2 * size_t(header.height) * sizeof(uint64_t) + sizeof(int32_t) + rowBytes +
           size_t(header.height) * sizeof(WrongInRow) + sizeof(WindowPlace) + window;
}

WrongInRow wrongInRow(const unsigned char* found, const unsigned char* right,
                      const unsigned char* before, size_t rowBytes, int channels) {
    WrongInRow wrong{-1, -1, 0, 0, 0, 1, 0, 0};
    // The first and the last wrong byte from either end, and the bytes between counted
    // without a branch for each: a photo wrong in every row has 36 MB of them.
    size_t first = 0;
    while (first < rowBytes && found[first] == right[first]) {
        ++first;
    }
    if (first == rowBytes) {
        wrong.oneValue = 0;
        return wrong;
    }
    size_t last = rowBytes - 1;
    while (found[last] == right[last]) {
        --last;
    }
    const unsigned char value = found[first];
    const size_t n = size_t(channels);
    int32_t count = 0, stayed = 0;
    unsigned mask = 0, oneValue = 1;
    // Eight bytes at a time: a byte of 0x01 in `differ` for each byte that differs. The channel
    // of byte i of a word that starts at byte b is (b + i) mod n.
    const auto nonzeroBytes = [](uint64_t x) {
        const uint64_t low = 0x7F7F7F7F7F7F7F7FULL;
        return ((((x & low) + low) | x) >> 7) & 0x0101010101010101ULL;
    };
    // How many of the bytes of 0x01 or 0: their sum, in the top byte.
    const auto counted = [](uint64_t bytes) {
        return int32_t((bytes * 0x0101010101010101ULL) >> 56);
    };
    const auto load = [](const unsigned char* at) {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    };
    uint64_t channelBytes[4][4] = {}; // [phase][channel]; a picture has at most 4 channels
    for (size_t phase = 0; phase < n; ++phase) {
        for (size_t i = 0; i < 8; ++i) {
            channelBytes[phase][(phase + i) % n] |= 1ULL << (8 * i);
        }
    }
    const uint64_t values = 0x0101010101010101ULL * value;
    size_t b = first, phase = first % n;
    for (; b + 8 <= last + 1; b += 8, phase = (phase + 8) % n) {
        const uint64_t f = load(found + b);
        const uint64_t differ = nonzeroBytes(f ^ load(right + b));
        if (differ == 0) {
            continue;
        }
        count += counted(differ);
        stayed += counted(differ & ~nonzeroBytes(f ^ load(before + b)));
        oneValue &= unsigned((differ & nonzeroBytes(f ^ values)) == 0);
        for (size_t k = 0; k < n; ++k) {
            mask |= unsigned((differ & channelBytes[phase][k]) != 0) << k;
        }
    }
    for (; b <= last; ++b) {
        const unsigned wrongHere = found[b] != right[b];
        count += int32_t(wrongHere);
        stayed += int32_t(wrongHere & unsigned(found[b] == before[b]));
        oneValue &= unsigned(!wrongHere) | unsigned(found[b] == value);
        mask |= wrongHere << (b % n);
    }
    wrong.first = int32_t(first);
    wrong.last = int32_t(last);
    wrong.count = count;
    wrong.stayed = stayed;
    wrong.channels = uint8_t(mask);
    wrong.oneValue = uint8_t(oneValue);
    wrong.value = value;
    return wrong;
}

bool operator==(const WrongInRow& one, const WrongInRow& other) {
    return one.first == other.first && one.last == other.last && one.count == other.count &&
           one.stayed == other.stayed && one.channels == other.channels &&
           one.oneValue == other.oneValue && one.value == other.value;
}

WindowPlace windowAround(int row, int column, int width, int height) {
    return WindowPlace{std::clamp(row - 1, 0, std::max(0, height - windowRows)),
                       std::clamp(column - 2, 0, std::max(0, width - windowColumns))};
}

// The photo's word `index`, eight bytes that differ from their neighbours (splitmix64 of the
// index). Each word is made from its index alone, so that any part of the photo can be made
// without the rest, and the same on every machine of one byte order.
static uint64_t photoWord(uint64_t index) {
    uint64_t word = (index + 1) * 0x9E3779B97F4A7C15ULL;
    word = (word ^ (word >> 30)) * 0xBF58476D1CE4E5B9ULL;
    word = (word ^ (word >> 27)) * 0x94D049BB133111EBULL;
    return word ^ (word >> 31);
}

void photoBytes(const RequestHeader& header, size_t from, size_t size, unsigned char* into) {
    const size_t end = from + size;
    size_t at = from;
    for (; at < end && at % 8 != 0; ++at) {
        into[at - from] = (unsigned char)(photoWord(at / 8) >> (8 * (at % 8)));
    }
    for (; at + 8 <= end; at += 8) {
        const uint64_t word = photoWord(at / 8);
        std::memcpy(into + (at - from), &word, 8);
    }
    for (; at < end; ++at) {
        into[at - from] = (unsigned char)(photoWord(at / 8) >> (8 * (at % 8)));
    }
    // Each row's fill bytes, past its pixels up to widthStep, are 0xA5.
    const size_t guard = size_t(header.guard), step = size_t(header.widthStep);
    const size_t rowBytes = size_t(header.width) * size_t(header.channels);
    const size_t firstRow = from > guard ? (from - guard) / step : 0;
    for (size_t row = firstRow; row < size_t(header.height); ++row) {
        const size_t fillFrom = std::max(from, guard + row * step + rowBytes);
        const size_t fillTo = std::min(end, guard + (row + 1) * step);
        if (guard + row * step >= end) {
            break;
        }
        if (fillFrom < fillTo) {
            std::memset(into + (fillFrom - from), 0xA5, fillTo - fillFrom);
        }
    }
}

std::vector<unsigned char> photoRegion(const RequestHeader& header) {
    std::vector<unsigned char> region(regionSize(header));
    photoBytes(header, 0, region.size(), region.data());
    return region;
}

uint64_t rowHash(const unsigned char* row, size_t size) {
    // FNV-1a in four lanes, eight bytes each a step, folded into one at the end: the lanes do
    // not wait on each other, so a row is hashed about as fast as it is read.
    const uint64_t prime = 0x100000001b3ULL;
    uint64_t lanes[4] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL, 0xcbf29ce4cbf29ce4ULL,
                         0x8422232584222325ULL};
    size_t b = 0;
    for (; b + 32 <= size; b += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            uint64_t word;
            std::memcpy(&word, row + b + 8 * size_t(lane), 8);
            lanes[lane] = (lanes[lane] ^ word) * prime;
        }
    }
    uint64_t hash = lanes[0];
    for (; b < size; ++b) {
        hash = (hash ^ row[b]) * prime;
    }
    for (int lane = 1; lane < 4; ++lane) {
        hash = (hash ^ lanes[lane]) * prime;
    }
    return hash;
}

std::vector<uint64_t> rowHashes(const unsigned char* record, const RequestHeader& header) {
    const size_t rowBytes = size_t(header.width) * size_t(header.channels);
    std::vector<uint64_t> hashes(size_t(header.height));
    for (int row = 0; row < header.height; ++row) {
        hashes[size_t(row)] = rowHash(record + size_t(row) * size_t(header.widthStep), rowBytes);
    }
    return hashes;
}

static RunDone runOf(RunKind kind, std::vector<int32_t> asked) {
    return RunDone{kind, -1, std::move(asked), 0, 0, 0, false, false, 0, 0, "", ""};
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
    int32_t kind, resumes, asked, complete, signal, status, timedOut, onTheClock;
    double processorSeconds, rightSeconds;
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
                     int32_t(run.onTheClock),
                     run.processorSeconds,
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
                    record.onTheClock != 0,
                    record.processorSeconds,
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
