#include "claims.h"

#include <map>
#include <set>

namespace {
// A byte of a record, where a student would look for it.
struct RecordPlace {
    bool inside, pixel;
    int row, column, channel;
};

// The pixel bytes of one map, wrong and right.
struct Bytesets {
    std::vector<long> wrong, right;
};
} // namespace

static RecordPlace placeOf(long index, const Shape& shape) {
    const long size = long(shape.widthStep) * shape.height;
    if (index < 0 || index >= size) {
        return RecordPlace{false, false, -1, -1, -1};
    }
    const int inRow = int(index % shape.widthStep);
    return RecordPlace{true, inRow < shape.width * shape.channels, int(index / shape.widthStep),
                       inRow / shape.channels, inRow % shape.channels};
}

// Where the byte at `b` belongs, when rows are written `stride` bytes apart: the last pixel byte
// of a loop over the rows, then the columns and the channels, that lands on it; -1 for none.
static long writtenFor(long b, long stride, const Shape& shape) {
    const long rowBytes = long(shape.width) * shape.channels;
    for (long i = shape.height - 1; i >= 0 && stride > 0; --i) {
        const long inRow = b - i * stride;
        if (inRow >= 0 && inRow < rowBytes) {
            return i * shape.widthStep + inRow;
        }
    }
    return -1;
}

static bool cameAsSaid(const Claim& claim, const SourceMap& map, long b) {
    const Shape& shape = claim.shape;
    const long found = map.found[size_t(b)];
    const RecordPlace here = placeOf(b, shape), from = placeOf(found, shape),
                      right = placeOf(map.right[size_t(b)], shape);
    if (!here.pixel || !right.pixel) {
        return false;
    }
    const bool rightColumn = from.column == right.column,
               rightChannel = from.channel == right.channel;
    switch (claim.came) {
    case Came::right:
        return found == map.right[size_t(b)];
    case Came::stayed:
        return found == b;
    case Came::ownRow:
        return from.pixel && from.row == here.row && rightColumn && rightChannel;
    case Came::rowOffset:
        return from.pixel && from.row == right.row + claim.by && rightColumn && rightChannel;
    case Came::rowShifted:
        return from.pixel && rightColumn && rightChannel &&
               from.row == (here.row + claim.by) % shape.height;
    case Came::fromRow:
        return from.pixel && from.row == right.row + claim.by;
    case Came::otherRow:
        return from.pixel && from.row != right.row;
    case Came::column:
        return from.pixel && from.row == right.row && from.column == right.column + claim.by;
    case Came::otherColumn:
        return from.pixel && !rightColumn;
    case Came::otherPixel:
        return from.pixel && from.row == right.row && !rightColumn;
    case Came::mirroredColumn:
        return from.pixel && from.column == shape.width - 1 - right.column;
    case Came::channels:
        return from.pixel && from.row == right.row && rightColumn &&
               size_t(here.channel) < claim.order.size() &&
               from.channel == claim.order[size_t(here.channel)];
    case Came::otherChannel:
        return from.pixel && !rightChannel;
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
        return from.inside && found == map.right[size_t(b)] + claim.by;
    case Came::packedWrite: {
        const long at = writtenFor(b, claim.by, shape);
        return at >= 0 && found == map.right[size_t(at)];
    }
    }
    return false;
}

bool claimHolds(const Claim& claim, const SourceMap& map) {
    if (claim.picture != map.picture || claim.bytes.empty()) {
        return false;
    }
    for (long b : claim.bytes) {
        if (b < 0 || size_t(b) >= map.found.size() || !cameAsSaid(claim, map, b)) {
            return false;
        }
    }
    return true;
}

bool allHold(const std::vector<Claim>& claims, const std::vector<SourceMap>& maps) {
    for (const Claim& claim : claims) {
        bool held = false;
        for (const SourceMap& map : maps) {
            held |= map.picture == claim.picture && claimHolds(claim, map);
        }
        if (!held) {
            return false;
        }
    }
    return true;
}

std::string listOf(const std::vector<int>& indices) {
    // Three or more in a row are one item, "1024 to 1366": a wide picture's columns would
    // otherwise fill the page.
    std::vector<std::string> items;
    for (size_t at = 0; at < indices.size();) {
        size_t end = at + 1;
        while (end < indices.size() && indices[end] == indices[end - 1] + 1) {
            ++end;
        }
        if (end - at >= 3) {
            items.push_back(std::to_string(indices[at]) + " to " +
                            std::to_string(indices[end - 1]));
        } else {
            for (size_t one = at; one < end; ++one) {
                items.push_back(std::to_string(indices[one]));
            }
        }
        at = end;
    }
    std::string list;
    for (size_t at = 0; at < items.size(); ++at) {
        list += (at == 0 ? "" : at + 1 == items.size() ? " and " : ", ") + items[at];
    }
    return list;
}

static std::string bytesOfCount(size_t count, size_t of) {
    return std::to_string(count) + " of the " + std::to_string(of) + " pixel bytes";
}

static Bytesets bytesetsOf(const SourceMap& map) {
    Bytesets sets;
    for (size_t b = 0; b < map.found.size(); ++b) {
        if (placeOf(long(b), map.shape).pixel) {
            (map.found[b] == map.right[b] ? sets.right : sets.wrong).push_back(long(b));
        }
    }
    return sets;
}

static Claim claimOf(const SourceMap& map, const std::vector<long>& bytes, Came came) {
    return Claim{map.picture, map.shape, bytes, came, 0, {}};
}

// Adds the claim that `bytes` came as `came` where there are any.
static void claimIfAny(std::vector<Claim>& claims, const SourceMap& map,
                       const std::vector<long>& bytes, Came came) {
    if (!bytes.empty()) {
        claims.push_back(claimOf(map, bytes, came));
    }
}

// A cause found on one map: the claims that show it and the words that say it.
struct Cause {
    bool found = false;
    bool telling = true; // whether it tells this cause from the others on its own
    std::string words;
    std::vector<Claim> claims;
};

// A length given to the copy of a row where it holds width * nChannels bytes: width, or a
// fixed count such as 8, the size of a pointer, which sizeof gives for a pointer to the row.
struct RowLength {
    bool ofWidth;
    long bytes; // where not ofWidth
    const char* name;
    const char* why;
};
static const RowLength lengthOfWidth{true, 0, "width",
                                     "a row holds width * nChannels bytes, not width"};
static const RowLength lengthOfPointer{
    false, 8, "8",
    "8 is the size of a pointer, which sizeof gives for a pointer to the row whatever the row "
    "holds, and a row holds width * nChannels bytes"};

// Rows exchanged, or written, in their first `length` bytes only: the bytes that should come
// from byte `length` on of the mirrored row, or that lie from byte `length` on, stayed in their
// own row, or stayed where they were.
static Cause rowLengthOf(const SourceMap& map, const RowLength& length) {
    const Shape& shape = map.shape;
    Cause cause;
    const long bytes = length.ofWidth ? shape.width : length.bytes;
    if (bytes >= long(shape.width) * shape.channels) {
        return cause;
    }
    const struct {
        bool bySource;
        Came came;
    } ways[] = {{true, Came::ownRow}, {false, Came::ownRow}, {false, Came::stayed}};
    for (const auto& way : ways) {
        std::vector<long> cut, right;
        for (size_t b = 0; b < map.found.size(); ++b) {
            const RecordPlace here = placeOf(long(b), shape), from = placeOf(map.right[b], shape);
            if (!here.pixel) {
                continue;
            }
            const RecordPlace& at = way.bySource ? from : here;
            const bool inFirst = at.column * shape.channels + at.channel < bytes;
            const bool moves = way.came == Came::stayed || from.row != here.row;
            (inFirst || !moves ? right : cut).push_back(long(b));
        }
        std::vector<Claim> claims;
        claimIfAny(claims, map, cut, way.came);
        claimIfAny(claims, map, right, Came::right);
        if (cut.empty() || !allHold(claims, {map})) {
            continue;
        }
        const std::string counted = bytesOfCount(cut.size(), cut.size() + right.size());
        cause.found = true;
        cause.claims = claims;
        const std::string name = length.name, why = length.why;
        if (way.came == Came::stayed) {
            cause.words = "only the first " + name + " bytes of each row were written: the " +
                          counted + " at byte " + name +
                          " or later of their row stayed where they were, and every other byte "
                          "is right: " +
                          why +
                          "; give that length to the copy of a row (memcpy, std::copy, or the "
                          "loop over its bytes)";
            return cause;
        }
        cause.words =
            "the rows were exchanged in their first " + name + " bytes only: the " + counted +
            (way.bySource ? " that should come from byte " + name + " or later of the mirrored row"
                          : " at byte " + name + " or later of their row") +
            " came from their own row, and every other byte is right: " + why +
            "; give that length to the copy or the exchange of a row "
            "(std::swap_ranges, memcpy, or the loop over its bytes)";
        return cause;
    }
    return cause;
}

// The picture written, or copied back, up to a length short of H * widthStep: every pixel byte
// from that length on stayed where it was, and every one before it is right.
static Cause shortCopy(const SourceMap& map) {
    const Shape& shape = map.shape;
    const long W = shape.width, N = shape.channels, S = shape.widthStep, H = shape.height;
    const struct {
        long length;
        const char* name;
    } lengths[] = {{H * W * N, "H * width * nChannels"}, {H * W, "H * width"}};
    Cause cause;
    for (const auto& length : lengths) {
        std::vector<long> before, after;
        for (size_t b = 0; b < map.found.size(); ++b) {
            if (placeOf(long(b), shape).pixel) {
                (long(b) < length.length ? before : after).push_back(long(b));
            }
        }
        std::vector<Claim> claims;
        claimIfAny(claims, map, after, Came::stayed);
        claimIfAny(claims, map, before, Came::right);
        if (after.empty() || length.length >= H * S || !allHold(claims, {map})) {
            continue;
        }
        cause.found = true;
        cause.claims = claims;
        cause.words = "the picture was written only up to byte " + std::string(length.name) + " (" +
                      std::to_string(length.length) + " here): the " +
                      bytesOfCount(after.size(), after.size() + before.size()) +
                      " after it stayed where they were, and every other byte is right: the "
                      "picture holds H * widthStep bytes (imageSize, " +
                      std::to_string(H * S) +
                      " here), rows padded included; give that length to the copy";
        return cause;
    }
    return cause;
}

// Rows read, or written, width * nChannels bytes apart where they lie widthStep bytes apart.
static Cause widthStepOnOneSide(const SourceMap& map) {
    const Shape& shape = map.shape;
    Cause cause;
    std::vector<long> all;
    for (size_t b = 0; b < map.found.size(); ++b) {
        if (placeOf(long(b), shape).pixel) {
            all.push_back(long(b));
        }
    }
    const struct {
        long stride;
        const char *name, *slip;
    } strides[] = {{long(shape.width) * shape.channels, "width * nChannels", "lacks widthStep"},
                   {shape.width, "width", "takes width for widthStep"}};
    for (const auto& stride : strides) {
        Claim read = claimOf(map, all, Came::packedRead);
        read.by = stride.stride;
        if (stride.stride != shape.widthStep && allHold({read}, {map})) {
            cause = Cause{true,
                          true,
                          std::string("every pixel byte was written where it belongs but read "
                                      "as if the rows lay ") +
                              stride.name +
                              " bytes apart: the index that reads (the picture or "
                              "its copy) " +
                              stride.slip + "; row i starts i * widthStep bytes in",
                          {read}};
            return cause;
        }
    }
    for (const auto& stride : strides) {
        std::vector<long> written, left;
        for (long b : all) {
            (writtenFor(b, stride.stride, shape) >= 0 ? written : left).push_back(b);
        }
        std::vector<Claim> wrote;
        claimIfAny(wrote, map, written, Came::packedWrite);
        wrote.front().by = stride.stride;
        claimIfAny(wrote, map, left, Came::stayed);
        if (stride.stride == shape.widthStep || written.empty() || !allHold(wrote, {map})) {
            continue;
        }
        cause = Cause{true, true,
                      std::string("every pixel byte was read from where it should but written "
                                  "as if the rows lay ") +
                          stride.name +
                          " bytes apart, each byte keeping the last one written "
                          "there" +
                          (left.empty() ? std::string()
                                        : " (and the " + bytesOfCount(left.size(), all.size()) +
                                              " that no row reaches so stayed where they were)") +
                          ": the index that writes imageData " + stride.slip +
                          "; row i starts i * widthStep bytes in",
                      wrote};
        return cause;
    }
    return cause;
}

// "channels 1 and 2 of every pixel in rows 0 and 1, channel 0 of every pixel in row 2": the
// groups in the order of their first rows.
static std::string channelsByRowWords(const std::map<std::vector<int>, std::vector<int>>& rowsOf,
                                      int height) {
    std::map<int, std::string> byFirstRow;
    for (const auto& group : rowsOf) {
        const std::vector<int>& channels = group.first;
        const std::vector<int>& rows = group.second;
        const std::string where = int(rows.size()) == height ? ""
                                  : rows.size() == 1         ? " in row " + listOf(rows)
                                                             : " in rows " + listOf(rows);
        byFirstRow[rows.front()] = (channels.size() == 1 ? "channel " : "channels ") +
                                   listOf(channels) + " of every pixel" + where;
    }
    std::string words;
    for (const auto& group : byFirstRow) {
        words += (words.empty() ? "" : ", ") + group.second;
    }
    return words;
}

// The loop over the channels that left some channels of the pixels of `rowsOf` as they were,
// and what to change in it; "" where no loop is known to do so.
static std::string channelLoopFix(const std::map<std::vector<int>, std::vector<int>>& rowsOf,
                                  const Shape& shape) {
    const int N = shape.channels, H = shape.height;
    std::vector<int> upper, lower, last{N - 1}, first{0};
    for (int k = 0; k < N; ++k) {
        (k >= N / 2 ? upper : lower).push_back(k);
    }
    std::vector<int> mirroredLower;
    for (int k = 0; k < N - N / 2; ++k) {
        mirroredLower.push_back(k);
    }
    bool pairSwap = true;
    for (const auto& group : rowsOf) {
        for (int i : group.second) {
            const bool middle = H % 2 == 1 && i == H / 2;
            pairSwap &= middle || group.first == (i < H / 2 ? upper : mirroredLower);
        }
    }
    if (pairSwap) {
        return "the loop over the channels of a swap of two pixels stops at k < N / 2: "
               "std::swap(a[k], b[N - 1 - k]) exchanges one channel of each pixel, so it must "
               "run to k < N (k < N / 2 is for reversing the channels of one pixel in place)";
    }
    if (N > 1 && rowsOf.size() == 1 && rowsOf.begin()->second.size() == size_t(H)) {
        const std::vector<int>& channels = rowsOf.begin()->first;
        if (channels == last) {
            return "the channel loop stops one channel early; it must run to k < nChannels";
        }
        if (channels == first) {
            return "the channel loop must start at k = 0";
        }
        if (channels == upper) {
            return "the channel loop stops halfway; it must run to k < nChannels";
        }
    }
    return "every channel of every pixel must be converted";
}

// Some channels of the pixels of some rows left as they were, the same in every column, and
// every other byte right.
static Cause channelsLeftByRow(const SourceMap& map, const Bytesets& sets) {
    const Shape& shape = map.shape;
    Cause cause;
    std::vector<std::set<int>> wrongIn(size_t(shape.height));
    for (long b : sets.wrong) {
        const RecordPlace here = placeOf(b, shape);
        wrongIn[size_t(here.row)].insert(here.channel);
    }
    std::map<std::vector<int>, std::vector<int>> rowsOf;
    // It tells a loop over the channels from one over the rows or columns where, in a row with
    // wrong channels, a channel that moves is right.
    bool somePart = false;
    for (int i = 0; i < shape.height; ++i) {
        const std::set<int>& channels = wrongIn[size_t(i)];
        if (!channels.empty()) {
            rowsOf[std::vector<int>(channels.begin(), channels.end())].push_back(i);
        }
    }
    // The wrong bytes are those channels in every column of their rows.
    std::vector<long> named;
    for (size_t b = 0; b < map.found.size(); ++b) {
        const RecordPlace here = placeOf(long(b), shape);
        if (here.pixel && wrongIn[size_t(here.row)].count(here.channel) != 0) {
            named.push_back(long(b));
        }
    }
    for (long b : sets.right) {
        somePart |= !wrongIn[size_t(placeOf(b, shape).row)].empty() && map.right[size_t(b)] != b;
    }
    if (named != sets.wrong) {
        return cause;
    }
    std::vector<Claim> claims;
    claimIfAny(claims, map, sets.wrong, Came::stayed);
    claimIfAny(claims, map, sets.right, Came::right);
    if (!allHold(claims, {map})) {
        return cause;
    }
    cause.found = true;
    cause.telling = somePart;
    cause.claims = claims;
    cause.words = "some channels of the pixels stayed where they were (" +
                  bytesOfCount(sets.wrong.size(), sets.wrong.size() + sets.right.size()) +
                  "): " + channelsByRowWords(rowsOf, shape.height) +
                  "; every other byte is right: " + channelLoopFix(rowsOf, shape);
    return cause;
}

// Rows rotated rather than mirrored: row i took row (i + s) mod H, its columns and channels
// right, for one s on each picture (H / 2 where the rows were rotated by half the picture).
static Cause rowsRotated(const SourceMap& map, const Bytesets& sets) {
    const Shape& shape = map.shape;
    Cause cause;
    std::vector<long> all(sets.wrong);
    all.insert(all.end(), sets.right.begin(), sets.right.end());
    for (long shift = 1; shift < shape.height; ++shift) {
        Claim shifted = claimOf(map, all, Came::rowShifted);
        shifted.by = shift;
        if (!claimHolds(shifted, map)) {
            continue;
        }
        const std::string s = std::to_string(shift);
        cause.found = true;
        cause.claims = {shifted};
        cause.words =
            "the rows were rotated, not mirrored: row i took row (i + " + s + ") mod " +
            std::to_string(shape.height) +
            (2 * shift == shape.height || 2 * shift + 1 == shape.height
                 ? ", the row half the picture further on, wrapping round,"
                 : "") +
            " with its columns and channels right; row i must take row H - 1 - i, the same "
            "distance from the other end (std::reverse, not std::rotate, for a list of rows)";
        return cause;
    }
    return cause;
}

// The channel that pairs with itself in a pixel of an odd number of channels (k = nChannels - 1
// - k: channel 1 of three, channel 0 of one) came out as the same value in every pixel, one no
// picture holds there, and every other byte is right: an exchange of a byte with itself without a
// spare byte (by XOR, or by adding and subtracting) makes it 0.
static Cause selfPairedChannel(const SourceMap& map, const Bytesets& sets) {
    const Shape& shape = map.shape;
    Cause cause;
    const int middle = (shape.channels - 1) / 2;
    if (shape.channels % 2 == 0 || sets.wrong.empty()) {
        return cause;
    }
    std::vector<long> named, rest;
    for (size_t b = 0; b < map.found.size(); ++b) {
        const RecordPlace here = placeOf(long(b), shape);
        if (here.pixel) {
            (here.channel == middle ? named : rest).push_back(long(b));
        }
    }
    const long found = map.found[size_t(sets.wrong.front())];
    if (!isWrittenSource(found)) {
        return cause;
    }
    Claim written = claimOf(map, named, Came::written);
    written.by = found - writtenSource(0);
    std::vector<Claim> claims{written};
    claimIfAny(claims, map, rest, Came::right);
    if (!allHold(claims, {map})) {
        return cause;
    }
    const std::string value = std::to_string(written.by);
    cause.found = true;
    cause.claims = claims;
    cause.words =
        "channel " + std::to_string(middle) + " of every pixel, the one that pairs with itself (" +
        (shape.channels == 1 ? "the only channel" : "k = nChannels - 1 - k") + "), came out as " +
        value +
        ", a value the conversion wrote itself whatever the picture held, and every other byte "
        "is right: exchanging a byte with itself without a spare byte (by XOR, or by adding and "
        "subtracting) makes it 0; a channel that pairs with itself must be left as it is";
    return cause;
}

std::vector<Diagnosed> causeHints(const std::vector<SourceMap>& maps) {
    std::vector<Diagnosed> hints(maps.size());
    using Finder = Cause (*)(const SourceMap&, const Bytesets&);
    // Tried in this order; the first that fits every wrong map names the cause.
    static const Finder finders[] = {
        [](const SourceMap& map, const Bytesets&) { return rowLengthOf(map, lengthOfWidth); },
        [](const SourceMap& map, const Bytesets&) { return rowLengthOf(map, lengthOfPointer); },
        rowsRotated,
        selfPairedChannel,
        [](const SourceMap& map, const Bytesets&) { return widthStepOnOneSide(map); },
        [](const SourceMap& map, const Bytesets&) { return shortCopy(map); },
        channelsLeftByRow,
    };
    // Where a slip would show on every picture of a kind, a right picture of that kind
    // contradicts it: an exchange of the channel that pairs with itself makes it 0 wherever
    // the pixel has one (an odd number of channels).
    using Predicts = bool (*)(const SourceMap&);
    static const Predicts predicts[] = {
        nullptr, nullptr, nullptr, [](const SourceMap& map) { return map.shape.channels % 2 == 1; },
        nullptr, nullptr, nullptr,
    };
    static_assert(sizeof predicts == sizeof finders / sizeof finders[0] * sizeof predicts[0],
                  "one prediction for each finder");
    for (const Finder& finder : finders) {
        const Predicts wrongOn = predicts[&finder - finders];
        bool every = true, any = false, telling = false;
        std::vector<Cause> causes(maps.size());
        for (size_t at = 0; at < maps.size() && every; ++at) {
            const Bytesets sets = bytesetsOf(maps[at]);
            if (sets.wrong.empty()) {
                every &= wrongOn == nullptr || !wrongOn(maps[at]);
                continue;
            }
            causes[at] = finder(maps[at], sets);
            every &= causes[at].found;
            telling |= causes[at].telling;
            any = true;
        }
        if (every && any && telling) {
            for (size_t at = 0; at < maps.size(); ++at) {
                hints[at] = Diagnosed{causes[at].words, causes[at].claims};
            }
            return hints;
        }
    }
    return hints;
}
