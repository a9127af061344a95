// Every claim of every hint holds: a few thousand wrong conversions, each the right one with a
// few of its parts mutated (loop bounds, indices, strides, byte counts, passes), are judged in
// this process, and each claim the judge makes is checked against the mutant's own mapping,
// which this test computes by running the mutant on indices instead of bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "judge.h"
#include "sentences.h"

#ifndef CORPUS_MUTANTS
#define CORPUS_MUTANTS 3000
#endif

namespace {
// The parts of the conversion a mutant changes; 0 is the right choice of each.
enum Knob {
    rowBound,      // i < H, H - 1, H / 2, (H + 1) / 2, W, H + 1
    rowStart,      // i = 0, 1
    columnBound,   // j < W, W - 1, W / 2, H, W + 1, W / 4 * 4 (the last W mod 4 left)
    columnStart,   // j = 0, 1
    channelBound,  // k < N, N - 1, N / 2, 3, N + 1
    sourceRow,     // H - 1 - i, i, H - 2 - i, H - i, W - 1 - j, (i + H / 2) mod H
    sourceColumn,  // j, W - 1 - j, j + 1, j - 1, i
    sourceChannel, // N - 1 - k, k, 2 - k, 0, N - k, j
    readStep,      // rows read widthStep, W * N, W, N bytes apart; widthStep apart but each
                   // from its padding on, as if the padding came first
    writeStep,     // rows written widthStep, W * N, W bytes apart
    pixelBytes,    // pixels N, 3 bytes apart
    passes,        // one pass from a copy; in place; rows then channels; the same, the
                   // channels read from the unconverted copy
    copyBack,      // written into imageData; into a scratch copy, copied back row by row
                   // over W * N, W, widthStep, 8 bytes, or H * W * N bytes at once; into a fresh
                   // block from malloc, never filled, copied back whole
    selfPaired,    // the channel that pairs with itself kept; made 0, as a swap by XOR makes it
    wordWrites,    // each byte written alone; as the first of 8 bytes copied at once from its
                   // source on (a memcpy of sizeof(double)), reaching past the end of each row
    knobCount
};
const int choices[knobCount] = {6, 2, 6, 2, 5, 6, 5, 6, 5, 3, 2, 4, 7, 2, 2};

struct Mutant {
    int knob[knobCount];
};

struct Shape4 {
    int width, height, channels, widthStep;
};
} // namespace

// What a byte holds where the conversion wrote `value` itself, and where nothing wrote it: for
// the real thing the byte, and what a block from malloc holds; for the mapping, the marks the
// judge's byte map gives them (claims.h).
static unsigned char written(unsigned char value, unsigned char) {
    return value;
}
static long written(unsigned char value, long) {
    return writtenSource(value);
}
static void neverWritten(std::vector<unsigned char>& block) {
    unsigned char* fresh = static_cast<unsigned char*>(std::malloc(block.size()));
    std::memcpy(block.data(), fresh, block.size());
    std::free(fresh);
}
static void neverWritten(std::vector<long>& block) {
    std::fill(block.begin(), block.end(), unwrittenSource);
}

// The conversion with `mutant`'s parts, on a record of `shape` at `data`, which may be read and
// written `guard` bytes either side of it: a write or read beyond them is skipped. T is unsigned
// char for the real thing, long for the mapping, where every element holds the index it came
// from.
template <class T>
static void convertWith(const Mutant& mutant, const Shape4& shape, T* data, long guard) {
    const int H = shape.height, W = shape.width, N = shape.channels, S = shape.widthStep;
    const long size = long(S) * H;
    const int* knob = mutant.knob;
    const int rowEnd[] = {H, H - 1, H / 2, (H + 1) / 2, W, H + 1};
    const int columnEnd[] = {W, W - 1, W / 2, H, W + 1, W / 4 * 4};
    const int channelEnd[] = {N, N - 1, N / 2, 3, N + 1};
    const long readStride[] = {S, long(W) * N, W, N, S};
    const long readShift = knob[readStep] == 4 ? S - long(W) * N : 0;
    const long writeStride[] = {S, long(W) * N, W};
    const long pixel = knob[pixelBytes] == 0 ? N : 3;
    const std::vector<T> original(data - guard, data + size + guard);
    std::vector<T> scratch(original);
    if (knob[copyBack] == 6) {
        neverWritten(scratch);
    }
    T* out = knob[copyBack] == 0 ? data : scratch.data() + guard;
    const auto sourceOf = [&](int i, int j, int k, bool rows, bool channels) {
        const int row[] = {H - 1 - i, i, H - 2 - i, H - i, W - 1 - j, (i + H / 2) % H};
        const int column[] = {j, W - 1 - j, j + 1, j - 1, i};
        const int channel[] = {N - 1 - k, k, 2 - k, 0, N - k, j};
        const int r = rows ? row[knob[sourceRow]] : i, c = column[knob[sourceColumn]];
        const int ch = channels ? channel[knob[sourceChannel]] : k;
        return r * readStride[knob[readStep]] + readShift + c * pixel + ch;
    };
    // One pass over the loops, reading `from` (an array with `guard` bytes either side).
    const auto reachable = [&](long at) { return at >= -guard && at < size + guard; };
    const int wordBytes = knob[wordWrites] == 0 ? 1 : 8;
    const auto pass = [&](const T* from, bool rows, bool channels) {
        for (int i = knob[rowStart]; i < rowEnd[knob[rowBound]]; ++i) {
            for (int j = knob[columnStart]; j < columnEnd[knob[columnBound]]; ++j) {
                for (int k = 0; k < channelEnd[knob[channelBound]]; ++k) {
                    const long to = i * writeStride[knob[writeStep]] + j * pixel + k;
                    const long source = sourceOf(i, j, k, rows, channels);
                    const bool itself =
                        channels && knob[selfPaired] == 1 && N % 2 == 1 && 2 * k == N - 1;
                    for (int b = 0; b < wordBytes; ++b) {
                        if (reachable(to + b) && itself) {
                            out[to + b] = written(0, T());
                        } else if (reachable(to + b) && reachable(source + b)) {
                            out[to + b] = from[source + b];
                        }
                    }
                }
            }
        }
    };
    const T* copy = original.data() + guard;
    switch (knob[passes]) {
    case 0:
        pass(copy, true, true);
        break;
    case 1:
        pass(data, true, true);
        break;
    default: {
        pass(copy, true, false);
        std::vector<T> between(data - guard, data + size + guard);
        if (out != data) {
            std::copy(out, out + size, between.begin() + guard);
        }
        pass(knob[passes] == 2 ? between.data() + guard : copy, false, true);
    }
    }
    if (out == data) {
        return;
    }
    const long rowLength[] = {0, long(W) * N, W, S, 8, long(H) * W * N, long(H) * S};
    const long length = rowLength[knob[copyBack]];
    const int rows = knob[copyBack] >= 5 ? 1 : H;
    for (int i = 0; i < rows; ++i) {
        for (long b = 0; b < length && i * long(S) + b < size; ++b) {
            data[i * long(S) + b] = out[i * long(S) + b];
        }
    }
}

static Mutant current;

static void mutantConversion(IplImage* image) {
    convertWith(current, Shape4{image->width, image->height, image->nChannels, image->widthStep},
                reinterpret_cast<unsigned char*>(image->imageData),
                guardBytesFor(image->widthStep));
}

// The mutant's own mapping of a record of `shape`: where each byte came from, as an index into
// the record (outside it for guard bytes).
static std::vector<long> regionMappingOf(const Mutant& mutant, const Shape4& shape) {
    const long size = long(shape.widthStep) * shape.height;
    const long guard = guardBytesFor(shape.widthStep);
    std::vector<long> region(size_t(size + 2 * guard));
    for (size_t at = 0; at < region.size(); ++at) {
        region[at] = long(at) - guard;
    }
    convertWith(mutant, shape, region.data() + guard, guard);
    return region;
}

static std::vector<long> mappingOf(const Mutant& mutant, const Shape4& shape) {
    const std::vector<long> region = regionMappingOf(mutant, shape);
    const long guard = guardBytesFor(shape.widthStep);
    return std::vector<long>(region.begin() + guard, region.end() - guard);
}

// Whether the mutant writes any byte around a record of `shape` other than it was: before its
// start or past its end, in the guard bytes.
static bool writesOutside(const Mutant& mutant, const Shape4& shape) {
    const std::vector<long> region = regionMappingOf(mutant, shape);
    const size_t guard = size_t(guardBytesFor(shape.widthStep));
    const size_t size = region.size() - 2 * guard;
    for (size_t at = 0; at < region.size(); ++at) {
        const bool outside = at < guard || at >= guard + size;
        if (outside && region[at] != long(at) - long(guard)) {
            return true;
        }
    }
    return false;
}

namespace {
struct Spot {
    bool inside, pixel;
    int row, column, channel;
};
} // namespace

static Spot spotOf(long index, const Shape4& shape) {
    if (index < 0 || index >= long(shape.widthStep) * shape.height) {
        return Spot{false, false, 0, 0, 0};
    }
    const int row = int(index / shape.widthStep), inRow = int(index % shape.widthStep);
    return Spot{true, inRow < shape.width * shape.channels, row, inRow / shape.channels,
                inRow % shape.channels};
}

static long indexOf(int row, int column, int channel, const Shape4& shape) {
    return long(row) * shape.widthStep + long(column) * shape.channels + channel;
}

// Where the byte at `index` must come from: row H - 1 - i, the same column, channel N - 1 - k.
static long rightSource(long index, const Shape4& shape) {
    const Spot here = spotOf(index, shape);
    return indexOf(shape.height - 1 - here.row, here.column, shape.channels - 1 - here.channel,
                   shape);
}

// Whether the byte at `b`, which came from `found`, came as `claim` says.
static bool cameSo(const Claim& claim, long b, long found, const Shape4& shape) {
    const Spot here = spotOf(b, shape), from = spotOf(found, shape);
    const long should = rightSource(b, shape);
    const Spot right = spotOf(should, shape);
    const bool sameColumn = from.column == right.column,
               sameChannel = from.channel == right.channel;
    if (!here.pixel) {
        return false;
    }
    switch (claim.came) {
    case Came::right:
        return found == should;
    case Came::stayed:
        return found == b;
    case Came::ownRow:
        return from.pixel && found == indexOf(here.row, right.column, right.channel, shape);
    case Came::rowOffset:
        return from.pixel &&
               found == indexOf(right.row + int(claim.by), right.column, right.channel, shape) &&
               from.row == right.row + claim.by;
    case Came::rowShifted:
        return from.pixel && sameColumn && sameChannel &&
               from.row == (here.row + claim.by) % shape.height;
    case Came::fromRow:
        return from.pixel && from.row == right.row + claim.by;
    case Came::otherRow:
        return from.pixel && from.row != right.row;
    case Came::column:
        return from.pixel && from.row == right.row && from.column == right.column + claim.by;
    case Came::otherColumn:
        return from.pixel && !sameColumn;
    case Came::otherPixel:
        return from.pixel && from.row == right.row && !sameColumn;
    case Came::mirroredColumn:
        return from.pixel && from.column == shape.width - 1 - right.column;
    case Came::channels:
        return from.pixel && from.row == right.row && sameColumn &&
               from.channel == claim.order.at(size_t(here.channel));
    case Came::otherChannel:
        return from.pixel && !sameChannel;
    case Came::notAPixel:
        return !from.pixel;
    case Came::outside:
        return !from.inside && !fromNoByte(found);
    case Came::unwritten:
        return found == unwrittenSource;
    case Came::written:
        return found == writtenSource(int(claim.by));
    case Came::packedRead:
        return found == right.row * claim.by + long(right.column) * shape.channels + right.channel;
    case Came::shifted:
        return from.inside && found == should + claim.by;
    case Came::packedWrite: {
        // The last row of the loop that reaches `b`, with rows `by` bytes apart.
        const long rowBytes = long(shape.width) * shape.channels;
        for (int i = shape.height - 1; i >= 0; --i) {
            const long inRow = b - i * claim.by;
            if (inRow >= 0 && inRow < rowBytes) {
                return found == rightSource(indexOf(i, int(inRow / shape.channels),
                                                    int(inRow % shape.channels), shape),
                                            shape);
            }
        }
        return false;
    }
    }
    return false;
}

// Whether the mutant's row loop, or its column loop, runs past the last row, or column, of a
// picture of `shape`: its own cause for writes past the picture, where it writes there.
static bool rowsPastTheLast(const Mutant& mutant, const Shape4& shape) {
    const int H = shape.height, W = shape.width;
    const int rowEnd[] = {H, H - 1, H / 2, (H + 1) / 2, W, H + 1};
    return rowEnd[mutant.knob[rowBound]] > H;
}

static bool columnsPastTheLast(const Mutant& mutant, const Shape4& shape) {
    const int H = shape.height, W = shape.width;
    const int columnEnd[] = {W, W - 1, W / 2, H, W + 1, W / 4 * 4};
    return columnEnd[mutant.knob[columnBound]] > W;
}

// The causes a hint may name, each with whether it is the mutant's own on the pictures judged.
struct NamedCause {
    const char* words;
    bool (*own)(const Mutant&, const std::vector<Shape4>&);
};
static const NamedCause namedCauses[] = {
    {"the row loop goes one row too far",
     [](const Mutant& mutant, const std::vector<Shape4>& shapes) {
         return std::any_of(shapes.begin(), shapes.end(),
                            [&](const Shape4& shape) { return rowsPastTheLast(mutant, shape); });
     }},
    {"the column loop goes ",
     [](const Mutant& mutant, const std::vector<Shape4>& shapes) {
         return std::any_of(shapes.begin(), shapes.end(),
                            [&](const Shape4& shape) { return columnsPastTheLast(mutant, shape); });
     }},
    {"one row past its partner",
     [](const Mutant& mutant, const std::vector<Shape4>&) { return mutant.knob[sourceRow] == 3; }},
    {"copied as a C string", [](const Mutant&, const std::vector<Shape4>&) { return false; }},
};

static std::string nameOf(const Mutant& mutant) {
    std::string name;
    for (int knob = 0; knob < knobCount; ++knob) {
        name += std::to_string(mutant.knob[knob]);
    }
    return name;
}

// Every mutant that changes one part, then mutants of two or three parts chosen at random
// (always the same), up to `count` in all.
static std::vector<Mutant> corpus(size_t count) {
    std::vector<Mutant> mutants;
    for (int knob = 0; knob < knobCount; ++knob) {
        for (int choice = 1; choice < choices[knob]; ++choice) {
            Mutant mutant{};
            mutant.knob[knob] = choice;
            mutants.push_back(mutant);
        }
    }
    std::mt19937 random(20240611);
    while (mutants.size() < count) {
        Mutant mutant{};
        const int changed = 2 + int(random() % 2);
        for (int c = 0; c < changed; ++c) {
            const int knob = int(random() % knobCount);
            mutant.knob[knob] = int(random() % unsigned(choices[knob]));
        }
        mutants.push_back(mutant);
    }
    return mutants;
}

static std::vector<Bytes> convertedAll(const std::vector<Request>& requests) {
    std::vector<Bytes> results;
    for (size_t number = 0; number < requests.size(); ++number) {
        const Request& request = requests[number];
        if (request.kind == photoPicture) {
            break; // the photo, last, is judged by its bytes alone and is left out here
        }
        const RequestHeader header = headerOf(request);
        Bytes region(request.bytes);
        const HeapReport report =
            convertGuarded(mutantConversion, header, region.data(), int(number));
        region.resize(region.size() + sizeof report);
        std::memcpy(region.data() + request.bytes.size(), &report, sizeof report);
        results.push_back(region);
        if (report.fault != HeapFault::none) {
            break;
        }
    }
    return results;
}

// Whether the mutant's mapping is the right one on every pixel byte of a record of `shape`.
static bool rightOn(const Mutant& mutant, const Shape4& shape) {
    const std::vector<long> found = mappingOf(mutant, shape);
    for (size_t b = 0; b < found.size(); ++b) {
        if (spotOf(long(b), shape).pixel && found[b] != rightSource(long(b), shape)) {
            return false;
        }
    }
    return true;
}

TEST(ClaimsCorpus, EveryClaimOfEveryHintHoldsOnTheMutantsOwnMapping) {
    const std::vector<Request>& requests = checkRequests();
    std::vector<Shape4> judged;
    for (const Request& request : requests) {
        judged.push_back({request.width, request.height, request.channels, request.widthStep});
    }
    judged.pop_back(); // the photo, not converted here
    size_t mutants = 0, wrong = 0, withModel = 0, fromBytes = 0, onlyGeneral = 0, claims = 0;
    size_t bytesChecked = 0, pictureHints[3] = {0, 0, 0}, uncaused = 0;
    size_t causesNamed[sizeof namedCauses / sizeof namedCauses[0]] = {};
    std::set<Came> claimed;
    for (const Mutant& mutant : corpus(CORPUS_MUTANTS)) {
        current = mutant;
        const Judgement judgement = judgeConversion(convertedAll(requests));
        ++mutants;
        bool right = true, outside = false;
        for (const Shape4& shape : judged) {
            right = right && rightOn(mutant, shape);
            outside = outside || writesOutside(mutant, shape);
        }
        right = right && !outside;
        // Never ok for a mutant that gets a pixel wrong; never wrong for one that gets all.
        ASSERT_EQ(judgement.verdict, right ? "ok" : "wrong") << nameOf(mutant) << "\n"
                                                             << judgement.text;
        wrong += !right;
        // Every sentence a student reads is finished, the verdict's and each picture's.
        ASSERT_EQ(unfinishedSentence(judgement.reason), "") << nameOf(mutant);
        for (const PictureLine& line : judgement.lines) {
            ASSERT_EQ(unfinishedSentence(line.line), "") << nameOf(mutant);
            ASSERT_EQ(unfinishedSentence(line.hint), "") << nameOf(mutant);
            // A cause is named only where it is the mutant's own.
            for (const NamedCause& cause : namedCauses) {
                if (line.hint.find(cause.words) != std::string::npos) {
                    ASSERT_TRUE(cause.own(mutant, judged))
                        << nameOf(mutant) << " is said to be: " << cause.words << "\n"
                        << judgement.text;
                    ++causesNamed[&cause - namedCauses];
                }
            }
            // Writes outside that no loop's bound explains are told as they lie.
            uncaused +=
                line.hint.find("not as a loop one row or one pixel too far") != std::string::npos;
        }
        pictureHints[0] += size_t(judgement.modelHints);
        pictureHints[1] += size_t(judgement.byteHints);
        pictureHints[2] += size_t(judgement.generalHints);
        withModel += judgement.modelHints > 0;
        fromBytes += judgement.modelHints == 0 && judgement.byteHints > 0;
        onlyGeneral +=
            judgement.modelHints == 0 && judgement.byteHints == 0 && judgement.generalHints > 0;
        for (const Claim& claim : judgement.claims) {
            const Shape4 shape{claim.shape.width, claim.shape.height, claim.shape.channels,
                               claim.shape.widthStep};
            const std::vector<long> found = mappingOf(mutant, shape);
            ASSERT_FALSE(claim.bytes.empty()) << nameOf(mutant) << "\n" << judgement.text;
            for (long b : claim.bytes) {
                ASSERT_TRUE(b >= 0 && size_t(b) < found.size() &&
                            cameSo(claim, b, found[size_t(b)], shape))
                    << "mutant " << nameOf(mutant) << ", picture " << claim.picture << " ("
                    << shape.width << " x " << shape.height << ", " << shape.channels
                    << " channels), byte " << b << ", claim " << int(claim.came) << " by "
                    << claim.by << ":\n"
                    << judgement.text;
            }
            ++claims;
            bytesChecked += claim.bytes.size();
            claimed.insert(claim.came);
        }
    }
    std::printf("%zu mutants, %zu wrong: %zu with a hint from a model of a known mistake, %zu "
                "with one from the byte map on some picture, %zu with the general words only; "
                "hints of wrong pictures: %zu from a model, %zu from the byte map, %zu general; "
                "%zu claims checked, over %zu bytes\n",
                mutants, wrong, withModel, fromBytes, onlyGeneral, pictureHints[0], pictureHints[1],
                pictureHints[2], claims, bytesChecked);
    EXPECT_GT(fromBytes, 0u);
    EXPECT_GT(claims, 0u);
    // The corpus's mutants go one row or column too far, and one row past a partner, so that a
    // cause of each is checked against them; and they write a few bytes past rows, which no
    // loop's bound explains.
    std::printf("causes named: %zu a row too far, %zu a column too far, %zu a row past its "
                "partner; %zu hints of writes outside that no loop explains\n",
                causesNamed[0], causesNamed[1], causesNamed[2], uncaused);
    for (size_t cause = 0; cause < 3; ++cause) {
        EXPECT_GT(causesNamed[cause], 0u) << namedCauses[cause].words;
    }
    EXPECT_GT(uncaused, 0u);
    // The corpus's mutants make the mistakes these claims tell of, so that each is checked.
    for (Came came :
         {Came::rowShifted, Came::written, Came::unwritten, Came::ownRow, Came::shifted}) {
        EXPECT_EQ(claimed.count(came), 1u) << int(came);
    }
}
