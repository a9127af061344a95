#include "diagnosis.h"

#include <algorithm>
#include <set>

#include "bytemap.h"
#include "pictures.h"

namespace {
// A byte of a record, where a student would look for it.
struct RecordPlace {
    bool pixel;
    int row, column, channel;
};

// What happened to the wrong bytes.
enum class What {
    unclear,         // nothing that holds for all of them
    stayed,          // each is still where it was: never written, or written back
    unwritten,       // each came from memory that nothing wrote
    written,         // each is the same value, `value`, whatever the picture held: the conversion's
    outside,         // each came from outside the picture's pixel bytes
    notMirrored,     // each came from its own row, where the row should have been mirrored
    rowOffset,       // each came from the right column and channel of a row `offset` away
    otherPixel,      // each came from another pixel of the right row
    columnsMirrored, // each came from the right row, its column mirrored too
    channelOrder,    // each came from the right pixel, the channels in `order`
};

enum class Region { rows, columns, everything };

// The parts of a row's rows, or columns, that a teacher names, in the order they are named.
// nearMiddle is a band of them from row a to row H - 1 - a, and somePairs a set that holds row
// H - 1 - i wherever it holds row i (pairs of rows): these differ from picture to picture, and
// name a part only where not all of them are wrong.
enum Part {
    middleTwo,
    middleOne,
    lastOne,
    firstOne,
    secondHalf,
    firstHalf,
    nearMiddle,
    somePairs,
    allOf,
    partCount
};

// One picture's mistake.
struct Finding {
    bool wrong = false;
    unsigned rowParts = 0, columnParts = 0; // the Parts that the wrong rows and columns are
    std::vector<int> rows, columns;         // the wrong rows and columns
    unsigned holding = 0; // the kinds of What that hold for every wrong byte, as bits
    What what = What::unclear;
    long offset = 0, columnOffset = 0, value = 0;
    std::vector<int> order; // for channelOrder: the channel each channel came from
    // Where the hint places the mistake, and as which part (partCount: by their numbers).
    Region region = Region::everything;
    int part = partCount;
};
} // namespace

static RecordPlace placeOf(long index, const Shape& shape) {
    const long size = long(shape.widthStep) * shape.height;
    if (index < 0 || index >= size) {
        return RecordPlace{false, -1, -1, -1};
    }
    const int inRow = int(index % shape.widthStep);
    return RecordPlace{inRow < shape.width * shape.channels, int(index / shape.widthStep),
                       inRow / shape.channels, inRow % shape.channels};
}

static unsigned partsOf(const std::set<int>& wrong, int count) {
    const auto runs = [&](int from, int to) { // wrong == [from, to)
        if (to - from != int(wrong.size()) || to <= from) {
            return false;
        }
        return *wrong.begin() == from && *wrong.rbegin() == to - 1;
    };
    unsigned parts = 0;
    parts |= unsigned(runs(count / 2 - 1, count / 2 + 1) && count % 2 == 0) << middleTwo;
    parts |= unsigned(runs(count / 2, count / 2 + 1) && count % 2 == 1) << middleOne;
    parts |= unsigned(runs(count - 1, count)) << lastOne;
    parts |= unsigned(runs(0, 1)) << firstOne;
    parts |= unsigned(runs(count / 2, count)) << secondHalf;
    parts |= unsigned(count >= 2 && runs(0, count / 2)) << firstHalf;
    const int band = int(wrong.size());
    parts |= unsigned(band % 2 == count % 2 && runs((count - band) / 2, (count + band) / 2))
             << nearMiddle;
    bool paired = !wrong.empty();
    for (int index : wrong) {
        paired &= wrong.count(count - 1 - index) == 1;
    }
    parts |= unsigned(paired) << somePairs;
    // All of them, or all but the middle one of an odd count, which a mirror leaves in place.
    const bool allButTheMiddle =
        count % 2 == 1 && int(wrong.size()) == count - 1 && wrong.count(count / 2) == 0;
    parts |= unsigned(runs(0, count) || allButTheMiddle) << allOf;
    return parts;
}

// What holds for every wrong byte of `map`: `wrongBytes` lists them.
static void classify(const SourceMap& map, const std::vector<size_t>& wrongBytes,
                     Finding& finding) {
    const Shape& shape = map.shape;
    bool stayed = true, outside = true, notMirrored = true, samePixel = true, sameRow = true;
    bool rowOffset = true, columnsMirrored = true, unwritten = true;
    std::set<long> offsets, columnOffsets, values;
    for (size_t b : wrongBytes) {
        const RecordPlace here = placeOf(long(b), shape), from = placeOf(map.found[b], shape),
                          right = placeOf(map.right[b], shape);
        stayed &= map.found[b] == long(b);
        unwritten &= map.found[b] == unwrittenSource;
        values.insert(isWrittenSource(map.found[b]) ? map.found[b] - writtenSource(0) : -1);
        outside &= !from.pixel;
        const bool inRightRow = from.row >= 0 && from.row == right.row;
        sameRow &= inRightRow && from.column != right.column;
        columnsMirrored &= inRightRow && from.pixel && from.channel == right.channel &&
                           from.column == shape.width - 1 - right.column;
        samePixel &= from.pixel && inRightRow && from.column == right.column;
        const bool rightInRow =
            from.pixel && from.column == right.column && from.channel == right.channel;
        notMirrored &= rightInRow && from.row == here.row && here.row != right.row;
        rowOffset &= rightInRow && from.row != right.row;
        if (rightInRow) {
            offsets.insert(from.row - right.row);
        }
        if (from.row >= 0) {
            columnOffsets.insert(long(from.column) - right.column);
        }
    }
    const auto holds = [&](What what, bool holding) {
        finding.holding |= unsigned(holding) << int(what);
    };
    holds(What::stayed, stayed);
    holds(What::unwritten, unwritten);
    holds(What::written, values.size() == 1 && *values.begin() >= 0);
    finding.value = values.size() == 1 ? *values.begin() : -1;
    holds(What::outside, outside);
    holds(What::rowOffset, rowOffset && offsets.size() == 1);
    finding.offset = rowOffset && offsets.size() == 1 ? *offsets.begin() : 0;
    holds(What::notMirrored, notMirrored);
    holds(What::columnsMirrored, columnsMirrored);
    holds(What::otherPixel, sameRow);
    finding.columnOffset = columnOffsets.size() == 1 ? *columnOffsets.begin() : 0;
    if (samePixel) {
        // The order of the channels, if every wrong pixel has the same; a channel that is
        // never wrong came from where it should.
        std::vector<std::set<int>> from(size_t(shape.channels));
        for (size_t b : wrongBytes) {
            from[size_t(placeOf(long(b), shape).channel)].insert(
                placeOf(map.found[b], shape).channel);
        }
        for (size_t k = 0; k < from.size() && from[k].size() <= 1; ++k) {
            finding.order.push_back(from[k].empty() ? int(from.size() - 1 - k) : *from[k].begin());
        }
        holds(What::channelOrder, finding.order.size() == from.size());
    }
}

// The first of the kinds in `holding` that a hint names, in the order they are named.
static What firstWhat(unsigned holding) {
    for (What what :
         {What::stayed, What::unwritten, What::written, What::outside, What::rowOffset,
          What::notMirrored, What::columnsMirrored, What::otherPixel, What::channelOrder}) {
        if (holding & (1u << int(what))) {
            return what;
        }
    }
    return What::unclear;
}

static Finding findingOf(const SourceMap& map) {
    Finding finding;
    const Shape& shape = map.shape;
    std::set<int> rows, columns;
    std::vector<size_t> wrongBytes;
    for (size_t b = 0; b < map.found.size(); ++b) {
        const RecordPlace here = placeOf(long(b), shape);
        if (here.pixel && map.found[b] != map.right[b]) {
            rows.insert(here.row);
            columns.insert(here.column);
            wrongBytes.push_back(b);
        }
    }
    if (wrongBytes.empty()) {
        return finding;
    }
    finding.wrong = true;
    finding.rowParts = partsOf(rows, shape.height);
    finding.columnParts = partsOf(columns, shape.width);
    finding.rows.assign(rows.begin(), rows.end());
    finding.columns.assign(columns.begin(), columns.end());
    classify(map, wrongBytes, finding);
    return finding;
}

static bool keptOrder(const std::vector<int>& order) {
    for (size_t k = 0; k < order.size(); ++k) {
        if (order[k] != int(k)) {
            return false;
        }
    }
    return !order.empty();
}

// What holds for both findings, as bits of What: the kinds whose details agree as well.
static unsigned sharedWhat(const Finding& one, const Finding& other) {
    unsigned holding = one.holding & other.holding;
    const auto unless = [&](What what, bool agree) { holding &= agree ? ~0u : ~(1u << int(what)); };
    unless(What::rowOffset, one.offset == other.offset);
    unless(What::written, one.value == other.value);
    unless(What::otherPixel, one.columnOffset == other.columnOffset);
    unless(What::channelOrder,
           one.order == other.order || (keptOrder(one.order) && keptOrder(other.order)));
    return holding;
}

// The first of `parts` that names some rows or columns and not all, or partCount.
static int namedPart(unsigned parts) {
    for (int part = 0; part < allOf; ++part) {
        const bool varies = part == nearMiddle || part == somePairs;
        if ((parts & (1u << part)) && !(varies && (parts & (1u << allOf)))) {
            return part;
        }
    }
    return partCount;
}

// Where to place the mistake of `rowParts` and `columnParts`: in some of the rows, else in
// some of the columns, else everywhere. Where every row is wrong but not every column, the
// columns say more. A part that is all of a small picture (the middle two rows of two) names
// the mistake only where it is `shared` with larger pictures.
static void place(unsigned rowParts, unsigned columnParts, bool shared, Finding& finding) {
    const bool allRows = rowParts & (1u << allOf), allColumns = columnParts & (1u << allOf);
    if (!shared && allRows && allColumns) {
        finding.region = Region::everything;
    } else if ((!allRows || allColumns) && namedPart(rowParts) != partCount) {
        finding.region = Region::rows;
        finding.part = namedPart(rowParts);
    } else if (!allColumns && namedPart(columnParts) != partCount) {
        finding.region = Region::columns;
        finding.part = namedPart(columnParts);
    } else if (!(rowParts & (1u << allOf))) {
        finding.region = Region::rows; // some rows, by their numbers
    } else if (!(columnParts & (1u << allOf))) {
        finding.region = Region::columns;
    } else {
        finding.region = Region::everything;
    }
}

// The pictures a mistake shows on, when it shows on exactly those that have one of these.
static std::string picturesClause(const std::vector<SourceMap>& maps,
                                  const std::vector<Finding>& findings,
                                  const std::vector<JudgedWithoutMap>& others) {
    struct Property {
        const char* words;
        bool (*has)(const Shape&);
    };
    static const Property properties[] = {
        {"of even height", [](const Shape& s) { return s.height % 2 == 0; }},
        {"of odd height", [](const Shape& s) { return s.height % 2 == 1; }},
        {"of one row", [](const Shape& s) { return s.height == 1; }},
        {"of one column", [](const Shape& s) { return s.width == 1; }},
        {"of one channel", [](const Shape& s) { return s.channels == 1; }},
        {"of three channels", [](const Shape& s) { return s.channels == 3; }},
        {"of four channels", [](const Shape& s) { return s.channels == 4; }},
        {"of more than one channel", [](const Shape& s) { return s.channels > 1; }},
        {"with padded rows", [](const Shape& s) { return s.widthStep > s.width * s.channels; }},
        {"without padded rows", [](const Shape& s) { return s.widthStep == s.width * s.channels; }},
        {"whose width is not a multiple of 4", [](const Shape& s) { return s.width % 4 != 0; }},
        {"whose width is not a multiple of 8", [](const Shape& s) { return s.width % 8 != 0; }},
        {"of more than 8 rows", [](const Shape& s) { return s.height > 8; }},
        {"of 8 rows or fewer", [](const Shape& s) { return s.height <= 8; }},
        {"wider than 255 pixels", [](const Shape& s) { return s.width > 255; }},
        {"with rows longer than 4096 bytes",
         [](const Shape& s) { return s.width * s.channels > 4096; }},
        {"of more than 4096 bytes",
         [](const Shape& s) { return long(s.widthStep) * s.height > 4096; }},
    };
    bool allWrong = true;
    for (const Finding& finding : findings) {
        allWrong &= finding.wrong;
    }
    for (const JudgedWithoutMap& other : others) {
        allWrong &= other.wrong;
    }
    if (allWrong) {
        return "";
    }
    // A property that every picture has, or none, sets no picture apart.
    const auto splits = [&](const Property& property) {
        size_t having = 0;
        for (const SourceMap& map : maps) {
            having += property.has(map.shape);
        }
        for (const JudgedWithoutMap& other : others) {
            having += property.has(other.shape);
        }
        return having > 0 && having < maps.size() + others.size();
    };
    // A picture without a map that is right where it has the property, or wrong where it
    // lacks it, makes the clause false.
    const auto othersFit = [&](const Property& property) {
        bool fit = true;
        for (const JudgedWithoutMap& other : others) {
            fit &= property.has(other.shape) == other.wrong;
        }
        return fit;
    };
    for (const Property& property : properties) {
        bool matches = splits(property) && othersFit(property);
        for (size_t at = 0; at < maps.size(); ++at) {
            matches &= property.has(maps[at].shape) == findings[at].wrong;
        }
        if (matches) {
            return std::string("on pictures ") + property.words +
                   " (every other picture is right) ";
        }
    }
    // Where every wrong picture has the property, and a few with it are right, they are named.
    for (const Property& property : properties) {
        bool wrongHave = true;
        std::string rightWith;
        int right = 0, wrong = 0;
        for (size_t at = 0; at < maps.size(); ++at) {
            const bool has = property.has(maps[at].shape);
            wrongHave &= has || !findings[at].wrong;
            if (has && !findings[at].wrong) {
                rightWith +=
                    std::string(right == 0 ? "" : " and ") + labelOfPicture(maps[at].picture);
                ++right;
            }
            wrong += findings[at].wrong;
        }
        // (The pictures without a map are never among the few named right.)
        if (splits(property) && othersFit(property) && wrongHave && right > 0 &&
            2 * right < wrong && right <= 2) {
            return std::string("on pictures ") + property.words + ", but for " + rightWith +
                   " (every other picture is right), ";
        }
    }
    return "";
}

// "the middle two rows", "the last column", "rows 1 and 3": `part` is partCount where the
// indices are named one by one.
static std::string whereWords(Region region, int part, const std::vector<int>& indices,
                              bool& plural) {
    // (`indices` are named only where `part` is partCount.)
    const std::string things = region == Region::rows ? "rows" : "columns";
    const std::string thing = region == Region::rows ? "row" : "column";
    plural = true;
    switch (part) {
    case middleTwo:
        return "the middle two " + things;
    case middleOne:
        plural = false;
        return "the middle " + thing;
    case lastOne:
        plural = false;
        return "the last " + thing;
    case firstOne:
        plural = false;
        return "the first " + thing;
    case secondHalf:
        return "the " + things + " of the second half";
    case firstHalf:
        return "the " + things + " of the first half";
    case nearMiddle:
        return "the " + things + " near the middle";
    case somePairs:
        return "some pairs of " + things + " i and H - 1 - i";
    case allOf:
        return "all " + things;
    default:
        plural = indices.size() > 1;
        return (plural ? things + " " : thing + " ") + listOf(indices);
    }
}

static std::string distance(long count, const char* one, const char* many) {
    return count == 1 || count == -1 ? std::string("one ") + one
                                     : std::to_string(count < 0 ? -count : count) + " " + many;
}

static std::string whatWords(const Finding& finding, bool plural) {
    const std::string was = plural ? "were" : "was";
    switch (finding.what) {
    case What::stayed:
        return plural ? "stayed where they were" : "stayed where it was";
    case What::unwritten:
        return was + " read from memory that nothing wrote";
    case What::written:
        return "came out as " + std::to_string(finding.value) +
               " whatever the picture held, a value of the conversion's own";
    case What::outside:
        return was + " read from outside the picture's pixels";
    case What::notMirrored:
        return was + " not mirrored";
    case What::rowOffset:
        return was + " off by " + distance(finding.offset, "row", "rows");
    case What::columnsMirrored:
        return plural ? "had their columns mirrored as well" : "had its columns mirrored as well";
    case What::otherPixel:
        return was + " taken from " +
               (finding.columnOffset != 0
                    ? "the pixel " + distance(finding.columnOffset, "column", "columns") +
                          (finding.columnOffset > 0 ? " further on" : " back")
                    : std::string("other pixels")) +
               " in the right row";
    default:
        return "";
    }
}

// "their channels in the order 2, 1, 0 and 3 where they must come 3, 2, 1 and 0"
static std::string orderWords(const std::vector<int>& order) {
    std::vector<int> right;
    for (size_t k = 0; k < order.size(); ++k) {
        right.push_back(int(order.size() - 1 - k));
    }
    return "their channels in the order " + listOf(order) + " where they must come " +
           listOf(right);
}

// Where a loop over rows or columns left some of them as they were, what to change in it.
struct LoopFix {
    Region region;
    Part part;
    const char* words;
};
static const LoopFix loopFixes[] = {
    {Region::rows, lastOne, "the row loop stops one row early; it must run to i < H"},
    {Region::rows, firstOne, "the row loop must start at i = 0"},
    {Region::rows, secondHalf, "the row loop stops halfway; it must run to i < H"},
    {Region::columns, lastOne, "the column loop stops one pixel early; it must run to j < W"},
    {Region::columns, firstOne, "the column loop must start at j = 0"},
    {Region::columns, secondHalf, "the column loop stops halfway; it must run to j < W"},
};

static const char* const rightMapping =
    "row i must take row H - 1 - i, and channel k channel nChannels - 1 - k";

// What to change, in the names of the code.
static std::string fixWords(const Finding& finding) {
    const int part = finding.part;
    const bool rows = finding.region == Region::rows, columns = finding.region == Region::columns;
    const bool leftOrUndone = finding.what == What::notMirrored || finding.what == What::stayed;
    if (rows && part == middleTwo && leftOrUndone) {
        return "a loop over pairs of rows must stop at i < H / 2";
    }
    if (rows && (part == nearMiddle || part == somePairs) && leftOrUndone) {
        return "every pair of rows i and H - 1 - i with i < H / 2 must be exchanged exactly once, "
               "those near the middle too (none left out, none exchanged twice), and the middle "
               "row of an odd height converted as well";
    }
    if (finding.what == What::stayed) {
        for (const LoopFix& fix : loopFixes) {
            if (fix.region == finding.region && fix.part == part) {
                return fix.words;
            }
        }
        if (!rows && !columns) {
            return rightMapping;
        }
    }
    if (rows && part == middleOne) {
        return "the middle row pairs with itself, and must be converted too";
    }
    switch (finding.what) {
    case What::stayed:
        return rows ? "every row must be converted" : "every column must be converted";
    case What::unwritten:
        return "every byte of the result must be written: a block from new or malloc holds "
               "nothing of the picture until the conversion writes it";
    case What::written:
        return rightMapping;
    case What::outside:
        return "an index goes past the picture: rows are 0 to H - 1, columns 0 to W - 1, "
               "channels 0 to nChannels - 1, and row i starts i * widthStep bytes in";
    case What::notMirrored:
    case What::rowOffset:
        return "row i must take row H - 1 - i";
    case What::otherPixel:
        return "column j must take column j: pixel j starts j * nChannels bytes into its row";
    case What::columnsMirrored:
        return "column j must take column j; only the rows are mirrored";
    case What::channelOrder:
        return "channel k must take channel nChannels - 1 - k";
    default:
        return "";
    }
}

// The hint of `finding`, after `clause` (the pictures it shows on, "" for all), with `details`
// (which rows of each picture, "" for none) after the place it names.
static std::string hintOf(const Finding& finding, const std::string& clause,
                          const std::string& details = "") {
    const std::string fix = fixWords(finding);
    if (finding.what == What::unclear || fix.empty()) {
        return "";
    }
    if (finding.what == What::channelOrder && keptOrder(finding.order) &&
        finding.region == Region::everything) {
        return clause + "the channels of every pixel kept their order; " + fix;
    }
    if (finding.what == What::channelOrder && finding.region == Region::everything) {
        return clause + "the pixels came with " + orderWords(finding.order) + "; " + fix;
    }
    if (finding.what == What::columnsMirrored && finding.region == Region::everything) {
        return clause + "columns mirrored as well: pixel j was taken from column W - 1 - j; " + fix;
    }
    if (finding.what == What::notMirrored && finding.region == Region::everything) {
        return clause +
               "rows not mirrored: every byte came from the right column and channel of its own "
               "row; " +
               fix +
               ". Either the row loop leaves the rows where they are, or a second pass reads "
               "the unconverted copy of the picture instead of the rows the first pass wrote";
    }
    if (finding.region == Region::everything) {
        return clause + "every pixel " + whatWords(finding, false) + "; " + fix;
    }
    bool plural = true;
    const std::string where =
        whereWords(finding.region, finding.part,
                   finding.region == Region::rows ? finding.rows : finding.columns, plural);
    const std::string what = finding.what == What::channelOrder
                                 ? "came with " + orderWords(finding.order)
                                 : whatWords(finding, plural);
    const std::string rest = finding.region == Region::rows ? "row" : "column";
    return clause + where + details + " " + what + ", and every other " + rest +
           " is right: " + fix;
}

// The claims that a hint made of `finding` (with `own`'s rows, columns and order of channels)
// makes on `map`: the bytes it names and what happened to them, and that the rest is right.
static std::vector<Claim> claimsOfHint(const Finding& finding, const Finding& own,
                                       const SourceMap& map) {
    Claim named{map.picture, map.shape, {}, Came::stayed, 0, {}};
    switch (finding.what) {
    case What::outside:
        named.came = Came::notAPixel;
        break;
    case What::unwritten:
        named.came = Came::unwritten;
        break;
    case What::written:
        named.came = Came::written;
        named.by = finding.value;
        break;
    case What::notMirrored:
        named.came = Came::ownRow;
        break;
    case What::rowOffset:
        named.came = Came::rowOffset;
        named.by = finding.offset;
        break;
    case What::columnsMirrored:
        named.came = Came::mirroredColumn;
        break;
    case What::otherPixel:
        named.came = finding.columnOffset != 0 ? Came::column : Came::otherPixel;
        named.by = finding.columnOffset;
        break;
    case What::channelOrder:
        named.came = Came::channels;
        named.order = own.order;
        break;
    default:
        break;
    }
    Claim rest{map.picture, map.shape, {}, Came::right, 0, {}};
    for (size_t b = 0; b < map.found.size(); ++b) {
        const RecordPlace here = placeOf(long(b), map.shape);
        if (!here.pixel) {
            continue;
        }
        const std::vector<int>& where = finding.region == Region::rows ? own.rows : own.columns;
        const int index = finding.region == Region::rows ? here.row : here.column;
        const bool inNamed = finding.region == Region::everything ||
                             std::find(where.begin(), where.end(), index) != where.end();
        (inNamed ? named : rest).bytes.push_back(long(b));
    }
    std::vector<Claim> claims{named};
    if (!rest.bytes.empty()) {
        claims.push_back(rest);
    }
    return claims;
}

// Which rows of each wrong picture are wrong: " (all the rows of 4 x 2, three channels; rows 2
// and 3 of 1 x 6, one column)".
static std::string rowsOfEach(const std::vector<SourceMap>& maps,
                              const std::vector<Finding>& findings) {
    std::string each;
    for (size_t at = 0; at < maps.size(); ++at) {
        const Finding& finding = findings[at];
        if (!finding.wrong) {
            continue;
        }
        const bool all = int(finding.rows.size()) == maps[at].shape.height;
        const std::string rows = all                        ? "all the rows"
                                 : finding.rows.size() == 1 ? "row " + listOf(finding.rows)
                                                            : "rows " + listOf(finding.rows);
        each += (each.empty() ? "" : "; ") + rows + " of " + labelOfPicture(maps[at].picture);
    }
    return " (" + each + ")";
}

// "columns 72 to 74", "columns 4 and 5", "column 4".
static std::string numbered(const char* one, const char* many, const std::vector<int>& indices) {
    const bool run =
        indices.size() >= 3 && indices.back() - indices.front() + 1 == int(indices.size());
    return std::string(indices.size() == 1 ? one : many) + " " +
           (run ? std::to_string(indices.front()) + " to " + std::to_string(indices.back())
                : listOf(indices));
}

// The pixel bytes of `map` that `named` picks, and the others.
static void splitPixels(const SourceMap& map, bool (*named)(const Shape&, int, int, int, long),
                        long parameter, std::vector<long>& in, std::vector<long>& out) {
    for (size_t b = 0; b < map.found.size(); ++b) {
        const RecordPlace here = placeOf(long(b), map.shape);
        if (here.pixel) {
            (named(map.shape, here.row, here.column, here.channel, parameter) ? in : out)
                .push_back(long(b));
        }
    }
}

// The Came that says `what` of each byte, with its detail in `by`.
static bool cameOf(const Finding& finding, Came& came, long& by) {
    switch (finding.what) {
    case What::stayed:
        came = Came::stayed;
        return true;
    case What::unwritten:
        came = Came::unwritten;
        return true;
    case What::written:
        came = Came::written;
        by = finding.value;
        return true;
    case What::notMirrored:
        came = Came::ownRow;
        return true;
    default:
        return false;
    }
}

// A pattern that picks the same part of every picture, named in terms of W, H and N: the
// wrong bytes of every picture are exactly that part, and what became of them is the same on
// all. `part` gives, for a picture of shape s, whether a pixel byte of column j and channel k
// lies in it; `words` names it once for all the pictures, `each` for one picture ("" for none).
struct PatternPart {
    bool (*part)(const Shape&, int, int, int, long);
    long parameter;
    std::string words;
    std::string (*each)(const Shape&, long);
    const char* rest; // "column", "byte": what every other of is right
    // Whether the part may be named on the pictures that share a trait alone: not where the
    // part is every pixel's channels, which the trait's words then say better.
    bool onSome = true;
};

// Where the pictures that are right have the part too, the hint holds only with a clause that
// names the wrong ones by what they share (picturesClause()).
static std::vector<Diagnosed> patternHint(const std::vector<SourceMap>& maps,
                                          const std::vector<Finding>& findings,
                                          const std::vector<JudgedWithoutMap>& others,
                                          const PatternPart& pattern, unsigned holding) {
    std::vector<Diagnosed> hints(maps.size());
    Finding common;
    common.what = firstWhat(holding);
    Came came = Came::right;
    long by = 0;
    if (!cameOf(common, came, by)) {
        return {};
    }
    common.value = by;
    std::string each;
    bool someWrong = false, rightHaveIt = false;
    for (size_t at = 0; at < maps.size(); ++at) {
        std::vector<long> in, out;
        splitPixels(maps[at], pattern.part, pattern.parameter, in, out);
        // The part is exactly the wrong bytes of every wrong picture.
        if (findings[at].wrong && in.empty()) {
            return {};
        }
        if (!findings[at].wrong && !in.empty() && !pattern.onSome) {
            return {};
        }
        rightHaveIt |= !findings[at].wrong && !in.empty();
        if (!findings[at].wrong) {
            continue;
        }
        someWrong = true;
        std::vector<Claim> claims{Claim{maps[at].picture, maps[at].shape, in, came, by, {}}};
        if (!out.empty()) {
            claims.push_back(Claim{maps[at].picture, maps[at].shape, out, Came::right, 0, {}});
        }
        if (!allHold(claims, {maps[at]})) {
            return {};
        }
        hints[at].claims = claims;
        const std::string one = pattern.each(maps[at].shape, pattern.parameter);
        each += one.empty()
                    ? ""
                    : (each.empty() ? "" : "; ") + one + " of " + labelOfPicture(maps[at].picture);
    }
    // The large pictures have no map, but whether the part holds any of their bytes is plain
    // from their shape (its last row and column, or its first pixel, hold it where any does):
    // one that is wrong without the part, or right with it, would make "every other is right"
    // or the clause false.
    for (const JudgedWithoutMap& other : others) {
        const Shape& shape = other.shape;
        bool hasPart = false;
        for (int k = 0; k < shape.channels; ++k) {
            hasPart |=
                pattern.part(shape, shape.height - 1, shape.width - 1, k, pattern.parameter) ||
                pattern.part(shape, 0, 0, k, pattern.parameter);
        }
        if (other.wrong && !hasPart) {
            return {};
        }
        if (!other.wrong && hasPart && !pattern.onSome) {
            return {};
        }
        rightHaveIt |= !other.wrong && hasPart;
    }
    const std::string clause = rightHaveIt ? picturesClause(maps, findings, others) : "";
    if (!someWrong || (rightHaveIt && clause.empty())) {
        return {};
    }
    const std::string fix = common.what == What::stayed
                                ? std::string("every pixel must be converted, these too")
                                : std::string(rightMapping);
    const std::string hint = clause + pattern.words + (each.empty() ? "" : " (" + each + ")") +
                             " " + whatWords(common, true) + ", and every other " + pattern.rest +
                             " is right: " + fix;
    for (size_t at = 0; at < maps.size(); ++at) {
        if (!hints[at].claims.empty()) {
            hints[at].hint = hint;
        }
    }
    return hints;
}

// The last `count` mod `block` of `count` columns or rows, named: "columns 72 to 74"; "" for
// none.
static std::string lastOfBlocks(int count, long block, const char* one, const char* many) {
    std::vector<int> indices;
    for (int at = count - count % int(block); at < count; ++at) {
        indices.push_back(at);
    }
    return indices.empty() ? std::string() : numbered(one, many, indices);
}

// The patterns the wrong bytes may make on every picture alike: the same channels of every
// pixel; the last W mod 4, 8 or 16 columns of every row; the last H mod 2, 4 or 8 rows.
static std::vector<Diagnosed> patternHints(const std::vector<SourceMap>& maps,
                                           const std::vector<Finding>& findings,
                                           const std::vector<JudgedWithoutMap>& others,
                                           unsigned holding) {
    // The channels wrong on the first wrong picture, as a mask.
    long channels = 0;
    for (const Finding& finding : findings) {
        if (finding.wrong && channels == 0) {
            const size_t at = size_t(&finding - findings.data());
            for (size_t b = 0; b < maps[at].found.size(); ++b) {
                const RecordPlace here = placeOf(long(b), maps[at].shape);
                if (here.pixel && maps[at].found[b] != maps[at].right[b]) {
                    channels |= 1L << here.channel;
                }
            }
        }
    }
    std::vector<int> named;
    for (int k = 0; k < 4; ++k) {
        if (channels & (1L << k)) {
            named.push_back(k);
        }
    }
    std::vector<PatternPart> patterns;
    if (!named.empty()) {
        patterns.push_back(PatternPart{
            [](const Shape& shape, int, int, int k, long mask) {
                return k < shape.channels && (mask & (1L << k)) != 0 && shape.channels == 3;
            },
            channels, numbered("channel", "channels", named) + " of every pixel of three channels",
            [](const Shape&, long) { return std::string(); }, "byte", false});
        patterns.push_back(PatternPart{
            [](const Shape&, int, int, int k, long mask) { return (mask & (1L << k)) != 0; },
            channels, numbered("channel", "channels", named) + " of every pixel",
            [](const Shape&, long) { return std::string(); }, "byte", false});
    }
    for (long m : {4L, 8L, 16L}) {
        patterns.push_back(
            PatternPart{[](const Shape& shape, int, int j, int, long block) {
                            return j >= shape.width - shape.width % block;
                        },
                        m, "the last W mod " + std::to_string(m) + " columns of every row",
                        [](const Shape& shape, long block) {
                            return lastOfBlocks(shape.width, block, "column", "columns");
                        },
                        "column"});
    }
    // The byte before a row's padding, written by a step meant for the padding.
    patterns.push_back(
        PatternPart{[](const Shape& shape, int, int j, int k, long) {
                        return j == shape.width - 1 && k == shape.channels - 1;
                    },
                    0, "the last pixel byte of every row (channel N - 1 of column W - 1)",
                    [](const Shape&, long) { return std::string(); }, "byte"});
    // Rows shared out in blocks of H / m, as among m threads, leave the last H mod m rows.
    for (long m : {2L, 4L, 8L}) {
        patterns.push_back(
            PatternPart{[](const Shape& shape, int i, int, int, long block) {
                            return i >= shape.height - shape.height % block;
                        },
                        m, "the last H mod " + std::to_string(m) + " rows of every picture",
                        [](const Shape& shape, long block) {
                            return lastOfBlocks(shape.height, block, "row", "rows");
                        },
                        "row"});
    }
    for (const PatternPart& pattern : patterns) {
        const std::vector<Diagnosed> hints = patternHint(maps, findings, others, pattern, holding);
        if (!hints.empty()) {
            return hints;
        }
    }
    return {};
}

// Every wrong byte of every picture came from the byte d after the one it should come from,
// d the padding of the picture's rows (widthStep - width * nChannels), and every picture
// without padded rows is right: the rows were taken as if their padding lay at their start.
static std::vector<Diagnosed> shiftedByPadding(const std::vector<SourceMap>& maps,
                                               const std::vector<Finding>& findings) {
    std::vector<Diagnosed> hints(maps.size());
    std::string each;
    bool someWrong = false;
    for (size_t at = 0; at < maps.size(); ++at) {
        const Shape& shape = maps[at].shape;
        const long padding = shape.widthStep - long(shape.width) * shape.channels;
        if (!findings[at].wrong) {
            if (padding != 0) {
                return {};
            }
            continue;
        }
        std::vector<long> all, none;
        splitPixels(
            maps[at], [](const Shape&, int, int, int, long) { return true; }, 0, all, none);
        const Claim claim{maps[at].picture, shape, all, Came::shifted, padding, {}};
        if (padding == 0 || !claimHolds(claim, maps[at])) {
            return {};
        }
        someWrong = true;
        hints[at].claims = {claim};
        each += (each.empty() ? "" : "; ") + std::to_string(padding) + " on " +
                labelOfPicture(maps[at].picture);
    }
    if (!someWrong) {
        return {};
    }
    const std::string hint =
        "every pixel byte came from the byte p bytes after the one it should come from, p the "
        "padding at the end of each row (widthStep - width * nChannels: " +
        each +
        "), and every picture without padded rows is right: the rows were read as if their "
        "padding came first; row i starts i * widthStep bytes in, with its width * nChannels "
        "pixel bytes, and the padding after them";
    for (Diagnosed& one : hints) {
        if (!one.claims.empty()) {
            one.hint = hint;
        }
    }
    return hints;
}

// "channel 3 of every pixel stayed where it was", "channels 0 to 2 of every pixel came from
// channels 2, 1 and 0 of the right pixel".
static std::string channelsWords(const std::vector<int>& channels, const std::string& what) {
    return numbered("channel", "channels", channels) + " of every pixel " + what;
}

// Each channel of a picture on its own, where the bytes of every channel came alike: from
// where they should, from themselves (they stayed), or all from one channel of the right pixel
// (the pixel of the right row and column). A channel loop that stops short, or that takes
// three channels for four, leaves such a map, which no finding of rows or columns tells.
static Diagnosed channelByChannel(const SourceMap& map) {
    const int N = map.shape.channels;
    if (N < 2) {
        return {};
    }
    std::vector<std::vector<long>> ofChannel(static_cast<size_t>(N));
    for (size_t b = 0; b < map.found.size(); ++b) {
        const RecordPlace here = placeOf(long(b), map.shape);
        if (here.pixel) {
            ofChannel[size_t(here.channel)].push_back(long(b));
        }
    }
    // For each channel: -1 right, -2 stayed, c from channel c of the right pixel.
    std::vector<int> came(static_cast<size_t>(N));
    for (int k = 0; k < N; ++k) {
        const std::vector<long>& bytes = ofChannel[size_t(k)];
        bool right = true, stayed = true;
        for (long b : bytes) {
            right &= map.found[size_t(b)] == map.right[size_t(b)];
            stayed &= map.found[size_t(b)] == b;
        }
        if (right || stayed) {
            came[size_t(k)] = right ? -1 : -2;
            continue;
        }
        // The right pixel's first byte, from the right source of this channel's first byte.
        const long first = map.right[size_t(bytes.front())],
                   found = map.found[size_t(bytes.front())];
        if (fromNoByte(first) || fromNoByte(found)) {
            return {};
        }
        const int rightChannel = int(first % map.shape.widthStep) % N;
        const int c = rightChannel + int(found - first);
        bool alike = c >= 0 && c < N;
        for (long b : bytes) {
            const long source = map.right[size_t(b)];
            alike &= !fromNoByte(source) && map.found[size_t(b)] == source - rightChannel + c;
        }
        if (!alike) {
            return {};
        }
        came[size_t(k)] = c;
    }
    std::vector<int> stayed, moved, from, right;
    std::vector<int> order(static_cast<size_t>(N));
    for (int k = 0; k < N; ++k) {
        order[size_t(k)] = came[size_t(k)] >= 0 ? came[size_t(k)] : k;
        (came[size_t(k)] == -1 ? right : came[size_t(k)] == -2 ? stayed : moved).push_back(k);
        if (came[size_t(k)] >= 0) {
            from.push_back(came[size_t(k)]);
        }
    }
    if (right.size() == size_t(N)) {
        return {};
    }
    Diagnosed diagnosed;
    std::vector<std::string> parts;
    const auto bytesOf = [&](const std::vector<int>& channels) {
        std::vector<long> bytes;
        for (int k : channels) {
            bytes.insert(bytes.end(), ofChannel[size_t(k)].begin(), ofChannel[size_t(k)].end());
        }
        std::sort(bytes.begin(), bytes.end());
        return bytes;
    };
    if (!stayed.empty()) {
        parts.push_back(channelsWords(stayed, stayed.size() == 1 ? "stayed where it was"
                                                                 : "stayed where they were"));
        diagnosed.claims.push_back(
            Claim{map.picture, map.shape, bytesOf(stayed), Came::stayed, 0, {}});
    }
    if (!moved.empty()) {
        parts.push_back(channelsWords(moved, "came from " + numbered("channel", "channels", from) +
                                                 " of the right pixel"));
        diagnosed.claims.push_back(
            Claim{map.picture, map.shape, bytesOf(moved), Came::channels, 0, order});
    }
    if (!right.empty()) {
        parts.push_back(numbered("channel", "channels", right) + " right");
        diagnosed.claims.push_back(
            Claim{map.picture, map.shape, bytesOf(right), Came::right, 0, {}});
    }
    std::string words;
    for (size_t at = 0; at < parts.size(); ++at) {
        words += (at == 0 ? "" : at + 1 == parts.size() ? ", and " : ", ") + parts[at];
    }
    diagnosed.hint = words + ": row i must take row H - 1 - i, and channel k channel "
                             "nChannels - 1 - k, for every k below nChannels";
    return diagnosed;
}

std::vector<Diagnosed> diagnosedHints(const std::vector<SourceMap>& maps,
                                      const std::vector<JudgedWithoutMap>& others) {
    std::vector<Diagnosed> caused = causeHints(maps);
    for (const Diagnosed& one : caused) {
        if (!one.hint.empty()) {
            return caused;
        }
    }
    std::vector<Finding> findings;
    for (const SourceMap& map : maps) {
        findings.push_back(findingOf(map));
    }
    const std::vector<Diagnosed> shifted = shiftedByPadding(maps, findings);
    if (!shifted.empty()) {
        return shifted;
    }
    {
        const Finding* wrong = nullptr;
        unsigned shared = ~0u;
        for (const Finding& finding : findings) {
            if (finding.wrong) {
                wrong = wrong == nullptr ? &finding : wrong;
                shared &= sharedWhat(finding, *wrong);
            }
        }
        if (wrong != nullptr) {
            const std::vector<Diagnosed> patterned = patternHints(maps, findings, others, shared);
            if (!patterned.empty()) {
                return patterned;
            }
        }
    }
    const Finding* first = nullptr;
    unsigned holding = ~0u, rowParts = ~0u, columnParts = ~0u;
    int wrongPictures = 0;
    for (const Finding& finding : findings) {
        if (finding.wrong) {
            ++wrongPictures;
            first = first == nullptr ? &finding : first;
            holding &= sharedWhat(finding, *first);
            rowParts &= finding.rowParts;
            columnParts &= finding.columnParts;
        }
    }
    std::vector<Diagnosed> hints(maps.size());
    if (first == nullptr) {
        return hints;
    }
    // One mistake on every wrong picture, in the same part of each: one hint for them all, said
    // only where its claims hold on every one of them. Rows or columns named one by one are
    // the same part only where one picture is wrong.
    Finding common = *first;
    common.what = firstWhat(holding);
    place(rowParts, columnParts, true, common);
    if (common.what != What::unclear &&
        (common.part != partCount || common.region == Region::everything || wrongPictures == 1)) {
        const std::string hint = hintOf(common, picturesClause(maps, findings, others),
                                        common.part == nearMiddle || common.part == somePairs
                                            ? rowsOfEach(maps, findings)
                                            : "");
        bool holds = !hint.empty();
        for (size_t at = 0; at < maps.size() && holds; ++at) {
            if (findings[at].wrong) {
                hints[at] = Diagnosed{hint, claimsOfHint(common, findings[at], maps[at])};
                holds = allHold(hints[at].claims, {maps[at]});
            }
        }
        if (holds) {
            return hints;
        }
        hints.assign(maps.size(), Diagnosed());
    }
    for (size_t at = 0; at < maps.size(); ++at) {
        if (findings[at].wrong) {
            findings[at].what = firstWhat(findings[at].holding);
            place(findings[at].rowParts, findings[at].columnParts, false, findings[at]);
            Diagnosed one{hintOf(findings[at], ""),
                          claimsOfHint(findings[at], findings[at], maps[at])};
            if (one.hint.empty() || !allHold(one.claims, {maps[at]})) {
                one = channelByChannel(maps[at]);
                // The one wrong picture, named by what sets it apart where something does.
                if (!one.hint.empty() && wrongPictures == 1) {
                    one.hint = picturesClause(maps, findings, others) + one.hint;
                }
            }
            if (!one.hint.empty() && allHold(one.claims, {maps[at]})) {
                hints[at] = one;
            }
        }
    }
    return hints;
}

Diagnosed hintsFor(const SourceMap& map, const IplImage* image, bool ownInverse) {
    const int H = image->height, W = image->width, N = image->nChannels;
    const std::vector<long>& sources = map.found;
    std::set<int> rowOffsets;
    bool channelsReversed = true, someReversed = false, columnsMirrored = W > 1, columnsKept = true;
    bool anyFromPixel = false;
    std::vector<long> otherRow, otherChannel, outside, fromPixel, otherColumn;
    std::vector<long> unwritten, written, noByte;
    std::set<long> writtenValues;
    for (size_t b = 0; b < sources.size(); ++b) {
        const Place here = placeOf(long(b), image), from = placeOf(sources[b], image);
        if (!here.pixel) {
            continue;
        }
        if (sources[b] == unwrittenSource) {
            unwritten.push_back(long(b));
        } else if (isWrittenSource(sources[b])) {
            written.push_back(long(b));
            writtenValues.insert(sources[b] - writtenSource(0));
        } else if (sources[b] == notFromThePicture) {
            noByte.push_back(long(b));
        } else if (!from.inside) {
            outside.push_back(long(b));
        }
        if (!from.pixel) {
            continue;
        }
        anyFromPixel = true;
        fromPixel.push_back(long(b));
        const int rowOffset = from.row - (H - 1 - here.row);
        rowOffsets.insert(rowOffset);
        if (rowOffset != 0) {
            otherRow.push_back(long(b));
        }
        if (from.channel != N - 1 - here.channel) {
            otherChannel.push_back(long(b));
        }
        if (from.column != here.column) {
            otherColumn.push_back(long(b));
        }
        channelsReversed &= from.channel == N - 1 - here.channel;
        someReversed |= N > 1 && from.channel == N - 1 - here.channel;
        columnsMirrored &= from.column == W - 1 - here.column;
        columnsKept &= from.column == here.column;
    }
    rowOffsets.erase(0);
    const bool offByOne =
        rowOffsets.size() == 1 && (*rowOffsets.begin() == 1 || *rowOffsets.begin() == -1);

    Diagnosed said;
    const auto say = [&](const char* words, const std::vector<long>& bytes, Came came, long by) {
        const Claim claim{map.picture, map.shape, bytes, came, by, {}};
        if (claimHolds(claim, map)) {
            said.hint += (said.hint.empty() ? "" : ", ") + std::string(words);
            said.claims.push_back(claim);
        }
    };
    if (offByOne) {
        say("off by one row", otherRow, Came::fromRow, *rowOffsets.begin());
    } else if (!rowOffsets.empty()) {
        say("rows not mirrored", otherRow, Came::otherRow, 0);
    }
    if (!channelsReversed) {
        say(someReversed ? "channels not reversed in some pixels" : "channels not reversed",
            otherChannel, Came::otherChannel, 0);
    }
    if (!outside.empty()) {
        say("reads outside the picture (an index out of range)", outside, Came::outside, 0);
    }
    if (!unwritten.empty()) {
        say("reads memory that nothing wrote (a buffer it allocated, left unfilled there)",
            unwritten, Came::unwritten, 0);
    }
    if (writtenValues.size() == 1) {
        const long value = *writtenValues.begin();
        const std::string words = "writes " + std::to_string(value) +
                                  " where a byte of the picture belongs, whatever the picture "
                                  "holds (a value of the conversion's own, no byte of the picture)";
        say(words.c_str(), written, Came::written, value);
    } else if (!written.empty()) {
        noByte.insert(noByte.end(), written.begin(), written.end());
    }
    if (!noByte.empty()) {
        say("writes values that are no byte of the picture", noByte, Came::notAPixel, 0);
    }
    if (columnsMirrored && anyFromPixel) {
        say("columns mirrored as well", fromPixel, Came::mirroredColumn, 0);
    } else if (!columnsKept) {
        say("columns out of place", otherColumn, Came::otherColumn, 0);
    }
    if (!ownInverse) {
        said.hint += (said.hint.empty() ? "" : ", ") + std::string("not its own inverse");
    }
    return said;
}
