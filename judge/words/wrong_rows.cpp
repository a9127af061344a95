#include "wrong_rows.h"

#include <algorithm>

#include "bytemap.h"
#include "claims.h"

static std::string numberedSpan(int first, int last, const char* one, const char* many) {
    return first == last
               ? std::string(one) + " " + std::to_string(first)
               : std::string(many) + " " + std::to_string(first) + " to " + std::to_string(last);
}

// "second", "third", ..., "16th": the rows `step` apart, in "every second row" ("every other row"
// says "all the others" in the hints).
static std::string everyNth(int step) {
    static const char* const words[] = {"second", "third",   "fourth", "fifth",
                                        "sixth",  "seventh", "eighth"};
    return step <= 8 ? words[step - 2] : std::to_string(step) + "th";
}

// The rows in `wrong`, of `height`: "in every row", "in rows 2048 to 2999", "in rows 3, 9 and
// 12", "in every second row from row 1 to row 2999 (1500 rows)", or how many and between which.
static std::string rowsWords(const std::vector<int>& wrong, size_t height) {
    if (wrong.size() == height) {
        return "in every row";
    }
    if (wrong.back() - wrong.front() + 1 == int(wrong.size())) {
        return "in " + numberedSpan(wrong.front(), wrong.back(), "row", "rows");
    }
    if (wrong.size() <= 5) {
        return "in rows " + listOf(wrong);
    }
    // Rows a fixed step apart, as a loop whose row counter steps by more than one leaves them.
    const int step = wrong[1] - wrong[0];
    bool evenlyApart = step >= 2 && step <= 16;
    for (size_t at = 2; at < wrong.size() && evenlyApart; ++at) {
        evenlyApart = wrong[at] - wrong[at - 1] == step;
    }
    if (evenlyApart) {
        return "in every " + everyNth(step) + " row from row " + std::to_string(wrong.front()) +
               " to row " + std::to_string(wrong.back()) + " (" + std::to_string(wrong.size()) +
               " rows)";
    }
    if (height - wrong.size() <= 5) {
        std::vector<int> right;
        for (size_t row = 0, at = 0; row < height; ++row) {
            if (at < wrong.size() && wrong[at] == int(row)) {
                ++at;
            } else {
                right.push_back(int(row));
            }
        }
        return "in every row but " + std::string(right.size() == 1 ? "row " : "rows ") +
               listOf(right);
    }
    return "in " + std::to_string(wrong.size()) + " of the " + std::to_string(height) +
           " rows, from row " + std::to_string(wrong.front()) + " to row " +
           std::to_string(wrong.back());
}

// The channels of bit set `mask` in words: "channel 1 (green)", "channels 0 and 2 (blue and
// red)".
static std::string channelsWords(unsigned mask, int channels) {
    static const char* const colours[] = {"blue", "green", "red"};
    std::vector<int> numbers;
    std::string names;
    for (int k = 0; k < channels; ++k) {
        if ((mask >> k) & 1u) {
            numbers.push_back(k);
            if (channels == 3) {
                names += std::string(names.empty() ? "" : " and ") + colours[k];
            }
        }
    }
    return std::string(numbers.size() == 1 ? "channel " : "channels ") + listOf(numbers) +
           (names.empty() ? "" : " (" + names + ")");
}

// Columns `first` to `last` of a row `width` pixels wide, in words.
static std::string columnsWords(int first, int last, int width) {
    if (first == 0 && last == width - 1) {
        return "every column";
    }
    if (first == last) {
        return first == width - 1 ? "the last column (column " + std::to_string(first) + ")"
               : first == 0       ? "the first column (column 0)"
                                  : "column " + std::to_string(first);
    }
    return "columns " + std::to_string(first) + " to " + std::to_string(last) +
           (last == width - 1 ? ", the last " + std::to_string(last - first + 1) : "");
}

static int bitsSet(unsigned mask) {
    int count = 0;
    for (; mask != 0; mask >>= 1) {
        count += int(mask & 1u);
    }
    return count;
}

static int lowestBit(unsigned mask) {
    int bit = 0;
    while (((mask >> bit) & 1u) == 0) {
        ++bit;
    }
    return bit;
}

static int highestBit(unsigned mask) {
    int bit = 7;
    while (((mask >> bit) & 1u) == 0) {
        --bit;
    }
    return bit;
}

// Where the wrong bytes lie in each wrong row: the same bytes of every one of them, told in
// full where every byte of those channels and columns is wrong; else only between which
// columns, and in which channels, they all lie.
static std::string placeInRows(const std::vector<WrongInRow>& rows, const std::vector<int>& wrong,
                               int width, int channels) {
    const WrongInRow& one = rows[size_t(wrong.front())];
    bool same = true;
    int first = one.first, last = one.last;
    unsigned mask = 0;
    for (int row : wrong) {
        const WrongInRow& here = rows[size_t(row)];
        same &= here.first == one.first && here.last == one.last && here.count == one.count &&
                here.channels == one.channels;
        first = std::min(first, here.first);
        last = std::max(last, here.last);
        mask |= here.channels;
    }
    const int firstColumn = first / channels, lastColumn = last / channels;
    const unsigned all = (1u << channels) - 1;
    const std::string channelsNamed = channelsWords(mask, channels);
    const bool whole = same && one.first == firstColumn * channels + lowestBit(mask) &&
                       one.last == lastColumn * channels + highestBit(mask) &&
                       one.count == (lastColumn - firstColumn + 1) * bitsSet(mask);
    if (whole) {
        return "every byte" + (mask == all ? "" : " of " + channelsNamed) + " in " +
               columnsWords(firstColumn, lastColumn, width);
    }
    const std::string between = firstColumn == lastColumn
                                    ? "in " + columnsWords(firstColumn, lastColumn, width)
                                    : "between columns " + std::to_string(firstColumn) + " and " +
                                          std::to_string(lastColumn);
    if (same) {
        return bytesPlural(one.count) + " of each row" +
               (mask == all ? "" : ", in " + channelsNamed) + ", " + between;
    }
    // Rows that differ: only what they share, and nothing where that is the whole row.
    const bool wholeRow = firstColumn == 0 && lastColumn == width - 1;
    return mask == all ? (wholeRow ? "" : "all of them " + between)
                       : "all of them in " + channelsNamed + (wholeRow ? "" : ", " + between);
}

// What the wrong bytes hold, where every one of them shows it: the bytes the picture held there
// before the call, one value, or how many stayed.
static std::string valueWords(const std::vector<WrongInRow>& rows, const std::vector<int>& wrong,
                              long total) {
    long stayed = 0;
    bool oneValue = true;
    const int value = rows[size_t(wrong.front())].value;
    for (int row : wrong) {
        stayed += rows[size_t(row)].stayed;
        oneValue &= rows[size_t(row)].oneValue != 0 && rows[size_t(row)].value == value;
    }
    std::string words;
    if (stayed == total) {
        words = total == 1 ? "; it holds what the picture held there before the call"
                           : "; each holds what the picture held there before the call";
    } else if (stayed > 0) {
        words = "; " + std::to_string(stayed) + " of them hold what the picture held there " +
                "before the call";
    }
    if (oneValue && total > 1) {
        words += "; every one of them holds " + std::to_string(value);
    }
    return words;
}

std::string wrongRowsWords(const std::vector<WrongInRow>& rows, int width, int channels) {
    std::vector<int> wrong;
    long total = 0;
    for (size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].count > 0) {
            wrong.push_back(int(row));
            total += rows[row].count;
        }
    }
    if (wrong.empty()) {
        return "";
    }
    const std::string place = placeInRows(rows, wrong, width, channels);
    return bytesPlural(total) + (total == 1 ? " is" : " are") + " wrong, " +
           rowsWords(wrong, rows.size()) + (place.empty() ? "" : ": " + place) +
           valueWords(rows, wrong, total);
}
