#include "drawing.h"

#include <algorithm>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "claims.h"

namespace {
// What a cell shows: where the pixel's bytes came from, and whether that is wrong. A cell past
// the picture's edges shows "wrote" or "read" where the conversion wrote or read there, and
// nothing else.
struct Cell {
    // "row,column", "out" for outside the picture, "unset" for memory that nothing wrote, "own"
    // for a value of the conversion's own, "mix" for several places
    std::string from;
    bool wrong;
};

// The rows and columns drawn: the picture, the cells past its edges that were written, and at
// most mostColumns columns, around the first wrong cell.
struct Window {
    int firstRow, rows, firstColumn, columns;
};
} // namespace

static const int mostColumns = 8;

bool isCutOut(const WrongPicture& picture) {
    return picture.found.empty() && !picture.expected.empty();
}

static bool reachedPast(const WrongPicture& picture) {
    return !picture.written.empty() || !picture.read.empty();
}

// Whether the whole picture is drawn, rather than a part of a larger one.
static bool isWhole(const WrongPicture& picture) {
    return !isCutOut(picture) ||
           (picture.top == 0 && picture.left == 0 && picture.wholeWidth == picture.shape.width &&
            picture.wholeHeight == picture.shape.height);
}

// Whether byte `b` of the record is wrong: by its source where the picture has a byte map, else
// by its value.
static bool wrongByte(const WrongPicture& picture, size_t b) {
    return isCutOut(picture) ? picture.after[b] != picture.expected[b]
                             : picture.found[b] != picture.right[b];
}

static bool inside(const Shape& shape, int i, int j) {
    return i >= 0 && i < shape.height && j >= 0 && j < shape.width;
}

static bool among(const std::vector<std::pair<int, int>>& cells, int i, int j) {
    return std::find(cells.begin(), cells.end(), std::make_pair(i, j)) != cells.end();
}

// What the conversion did at a cell past the picture's edges: "wrote", "read" or "".
static const char* reachedAt(const WrongPicture& picture, int i, int j) {
    return among(picture.written, i, j) ? "wrote" : among(picture.read, i, j) ? "read" : "";
}

static Window windowOf(const WrongPicture& picture) {
    const Shape& shape = picture.shape;
    int top = 0, bottom = shape.height - 1, left = 0, right = shape.width - 1;
    int wrongColumn = -1;
    for (const auto* reached : {&picture.written, &picture.read}) {
        for (const auto& [i, j] : *reached) {
            top = std::min(top, i);
            bottom = std::max(bottom, i);
            left = std::min(left, j);
            right = std::max(right, j);
            wrongColumn = wrongColumn < 0 ? j : wrongColumn;
        }
    }
    const size_t bytes = isCutOut(picture) ? picture.after.size() : picture.found.size();
    for (size_t b = 0; b < bytes && wrongColumn < 0; ++b) {
        const int inRow = int(b % size_t(shape.widthStep));
        if (inRow < shape.width * shape.channels && wrongByte(picture, b)) {
            wrongColumn = inRow / shape.channels;
        }
    }
    const int columns = std::min(right - left + 1, mostColumns);
    const int first = std::clamp(wrongColumn - 2, left, right - columns + 1);
    return Window{top, bottom - top + 1, first, columns};
}

static std::string placeWords(long index, const Shape& shape) {
    const long size = long(shape.widthStep) * shape.height;
    if (index == unwrittenSource) {
        return "unset";
    }
    if (fromNoByte(index)) {
        return "own"; // a value of the conversion's own, not a byte that lay anywhere
    }
    if (index < 0 || index >= size) {
        return "out";
    }
    const int inRow = int(index % shape.widthStep);
    if (inRow >= shape.width * shape.channels) {
        return "fill";
    }
    return std::to_string(index / shape.widthStep) + "," + std::to_string(inRow / shape.channels);
}

// The cell at row i, column j, after the conversion (`theirs`) or as it should be.
static Cell cellOf(const WrongPicture& picture, bool theirs, int i, int j) {
    const Shape& shape = picture.shape;
    if (!inside(shape, i, j)) {
        const std::string reached = theirs ? reachedAt(picture, i, j) : "";
        return Cell{reached, !reached.empty()};
    }
    if (isCutOut(picture)) {
        // No map says where a byte came from: a wrong pixel says "stayed" where every wrong
        // byte of it holds what the picture held there before the call.
        Cell cell{"", false};
        bool stayed = true;
        for (int k = 0; k < shape.channels; ++k) {
            const size_t b = size_t(i) * size_t(shape.widthStep) + size_t(j * shape.channels + k);
            if (wrongByte(picture, b)) {
                cell.wrong = true;
                stayed &= picture.after[b] == picture.before[b];
            }
        }
        cell.from = theirs && cell.wrong && stayed ? "stayed" : "";
        return cell;
    }
    const std::vector<long>& sources = theirs ? picture.found : picture.right;
    Cell cell{"", false};
    for (int k = 0; k < shape.channels; ++k) {
        const size_t b = size_t(i) * size_t(shape.widthStep) + size_t(j * shape.channels + k);
        const std::string from = placeWords(sources[b], shape);
        cell.from = k == 0 || from == cell.from ? from : "mix";
        cell.wrong |= picture.found[b] != picture.right[b];
    }
    return cell;
}

// The colour the GL window shows for a pixel of bytes in OpenGL order (red first), as OpenCV
// draws it (blue first); white past the picture's edges.
static cv::Scalar shownColour(const WrongPicture& picture, bool theirs, int i, int j) {
    const Shape& shape = picture.shape;
    if (!inside(shape, i, j)) {
        return cv::Scalar(255, 255, 255);
    }
    const Bytes& bytes = theirs ? picture.after : picture.expected;
    const unsigned char* pixel =
        &bytes[size_t(i) * size_t(shape.widthStep) + size_t(j * shape.channels)];
    if (shape.channels < 3) {
        return cv::Scalar(pixel[0], pixel[0], pixel[0]);
    }
    return cv::Scalar(pixel[2], pixel[1], pixel[0]);
}

static const int cellWidth = 44, cellHeight = 30, labelWidth = 34;

static void drawGrid(cv::Mat& canvas, int top, const WrongPicture& picture, bool theirs,
                     const Window& window) {
    const cv::Scalar ink(40, 40, 40), mark(0, 0, 220), edge(190, 190, 190);
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    cv::putText(canvas, theirs ? "After r, with your conversion" : "As it should be",
                cv::Point(4, top + 14), font, 0.45, ink, 1, cv::LINE_AA);
    top += 22;
    for (int j = 0; j < window.columns; ++j) {
        cv::putText(canvas, std::to_string(picture.left + window.firstColumn + j),
                    cv::Point(labelWidth + j * cellWidth + 14, top + 11), font, 0.35, ink, 1,
                    cv::LINE_AA);
    }
    top += 16;
    for (int r = 0; r < window.rows; ++r) {
        const int i = window.firstRow + r;
        cv::putText(canvas, std::to_string(picture.top + i),
                    cv::Point(6, top + r * cellHeight + 19), font, 0.35, ink, 1, cv::LINE_AA);
        for (int c = 0; c < window.columns; ++c) {
            const int j = window.firstColumn + c;
            const Cell here = cellOf(picture, theirs, i, j);
            const cv::Scalar colour = shownColour(picture, theirs, i, j);
            const cv::Rect box(labelWidth + c * cellWidth, top + r * cellHeight, cellWidth - 2,
                               cellHeight - 2);
            cv::rectangle(canvas, box, colour, cv::FILLED);
            if (!inside(picture.shape, i, j)) {
                cv::rectangle(canvas, box, edge, 1); // past the picture's edges
            }
            const double light = 0.114 * colour[0] + 0.587 * colour[1] + 0.299 * colour[2];
            const cv::Scalar text = light > 128 ? cv::Scalar(0, 0, 0) : cv::Scalar(255, 255, 255);
            // A label as long as "stayed" is made smaller to fit in its cell.
            int baseline = 0;
            const int wide = cv::getTextSize(here.from, font, 0.36, 1, &baseline).width;
            const double scale = wide > box.width - 7 ? 0.36 * (box.width - 7) / wide : 0.36;
            cv::putText(canvas, here.from, cv::Point(box.x + 4, box.y + 18), font, scale, text, 1,
                        cv::LINE_AA);
            if (theirs && here.wrong) {
                cv::rectangle(canvas, box, mark, 3);
            }
        }
    }
}

cv::Mat drawnWrongPicture(const WrongPicture& picture) {
    const Window window = windowOf(picture);
    const int gridHeight = 22 + 16 + window.rows * cellHeight + 10;
    const int width = std::max(labelWidth + window.columns * cellWidth + 6, 250); // the titles
    cv::Mat canvas(2 * gridHeight, width, CV_8UC3, cv::Scalar(255, 255, 255));
    drawGrid(canvas, 0, picture, true, window);
    drawGrid(canvas, gridHeight, picture, false, window);
    return canvas;
}

static std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

static std::string withoutTrailingSpaces(std::string line) {
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

// The channel each channel of every pixel came from, if every pixel has the same order; "" if
// not.
static std::string channelOrder(const WrongPicture& picture, const std::vector<long>& sources) {
    const Shape& shape = picture.shape;
    const long size = long(shape.widthStep) * shape.height;
    if (sources.empty()) {
        return ""; // a cut-out: no map of where its bytes came from
    }
    std::string order;
    for (int k = 0; k < shape.channels; ++k) {
        long from = -1;
        for (int i = 0; i < shape.height; ++i) {
            for (int j = 0; j < shape.width; ++j) {
                const long source =
                    sources[size_t(i) * size_t(shape.widthStep) + size_t(j * shape.channels + k)];
                const long channel =
                    source < 0 || source >= size ? -2 : source % shape.widthStep % shape.channels;
                if (from != -1 && channel != from) {
                    return "";
                }
                from = channel;
            }
        }
        if (from < 0) {
            return "";
        }
        order += (k == 0 ? "" : " ") + std::to_string(from);
    }
    return order;
}

std::string tableOfWrongPicture(const WrongPicture& picture) {
    const Shape& shape = picture.shape;
    const Window window = windowOf(picture);
    std::string table =
        !isCutOut(picture)
            ? "  Where each pixel of " + picture.label + " came from (row,column; * where wrong):\n"
        : !picture.when.empty() ? "  " + picture.label + ", " + picture.when + " (* where wrong):\n"
        : !picture.fault.empty()
            ? "  " + std::string(isWhole(picture) ? "" : "Part of ") + picture.label +
                  " as it came out (* where wrong):\n"
            : "  Around the first wrong pixel of " + picture.label + " (* where wrong):\n";
    // A cut-out's cells take "stayed*" and a space, its rows' and columns' numbers up to 4
    // digits: its columns are headed by their numbers alone, to stay within 80 characters.
    const bool cutOut = isCutOut(picture);
    const size_t whoChars = cutOut ? 6 : 7, rowChars = cutOut ? 9 : 7, cellChars = cutOut ? 8 : 7;
    std::string header = padded("", 2 + whoChars + rowChars);
    for (int c = 0; c < window.columns; ++c) {
        const std::string column = std::to_string(picture.left + window.firstColumn + c);
        header += padded(cutOut ? column : "col " + column, cellChars);
    }
    table += withoutTrailingSpaces(header) + "\n";
    bool unsetOrOwn = false, stayed = false;
    for (bool theirs : {true, false}) {
        for (int r = 0; r < window.rows; ++r) {
            const int i = window.firstRow + r;
            std::string line = "  " + padded(r == 0 ? (theirs ? "yours" : "right") : "", whoChars) +
                               padded("row " + std::to_string(picture.top + i), rowChars);
            for (int c = 0; c < window.columns; ++c) {
                const Cell cell = cellOf(picture, theirs, i, window.firstColumn + c);
                const bool outside = !inside(shape, i, window.firstColumn + c);
                unsetOrOwn |= cell.from == "unset" || cell.from == "own";
                stayed |= cell.from == "stayed";
                // A cut-out's right cells name nothing: "-" shows where a cell is.
                const std::string shown =
                    isCutOut(picture) && cell.from.empty() && !(theirs && cell.wrong)
                        ? "-"
                        : cell.from + (theirs && cell.wrong ? "*" : "");
                line += padded(outside && cell.from.empty() ? "." : shown, cellChars);
            }
            table += withoutTrailingSpaces(line) + "\n";
        }
    }
    if (!picture.written.empty()) {
        table += "  (\"wrote\": written by the conversion outside the picture; \".\": not "
                 "written, outside it)\n";
    }
    if (!picture.read.empty()) {
        table += "  (\"read\": where the conversion first read past the picture; \".\": not "
                 "written, outside it)\n";
    }
    if (unsetOrOwn) {
        table += "  (\"unset\": from memory that nothing wrote; \"own\": a value of the "
                 "conversion's own, no byte of the picture)\n";
    }
    if (stayed) {
        table += "  (\"stayed\": its wrong bytes hold what the picture held there before the "
                 "call)\n";
    }
    if (isCutOut(picture) && !picture.when.empty()) {
        table += "  (\"-\" names no place: where each byte came from is mapped on calls of this "
                 "picture alone, which come out right)\n";
    } else if (isCutOut(picture) && isWhole(picture)) {
        table += "  (\"-\" names no place: no map of where each byte came from was made for this "
                 "picture)\n";
    } else if (isCutOut(picture)) {
        table += "  (rows " + std::to_string(picture.top) + " to " +
                 std::to_string(picture.top + shape.height - 1) + " and columns " +
                 std::to_string(picture.left) + " to " +
                 std::to_string(picture.left + shape.width - 1) + " of " +
                 std::to_string(picture.wholeHeight) + " rows and " +
                 std::to_string(picture.wholeWidth) + " columns)\n" +
                 "  (\"-\" names no place: a picture this large has no map of where each byte came "
                 "from)\n";
    }
    // A whole picture wider than the drawing, with a map or without.
    if (isWhole(picture) && window.columns < shape.width) {
        table += "  (columns " + std::to_string(window.firstColumn) + " to " +
                 std::to_string(window.firstColumn + window.columns - 1) + " of " +
                 std::to_string(shape.width) + ")\n";
    }
    const std::string theirs = channelOrder(picture, picture.found),
                      right = channelOrder(picture, picture.right);
    if (shape.channels > 1 && !theirs.empty() && theirs != right) {
        table += "  The channels of every pixel came from channels " + theirs +
                 "; right: " + right + "\n";
    }
    return table;
}

static std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The numbers of the rows or columns in `indices`, sorted: "row 2", "rows 0, 1 and 3".
static std::string numbered(const std::vector<int>& indices, const char* one, const char* many) {
    return std::string(indices.size() == 1 ? one : many) + " " + listOf(indices);
}

// The numbers from `first` to `last` in words: "row 4", "rows 4 to 9".
static std::string span(int first, int last, const char* one, const char* many) {
    return first == last
               ? std::string(one) + " " + std::to_string(first)
               : std::string(many) + " " + std::to_string(first) + " to " + std::to_string(last);
}

// How many of the picture's pixels are wrong, and in which of its rows, numbered from `top`.
static size_t wrongPixels(const WrongPicture& picture, int top, std::vector<int>& rows) {
    size_t wrong = 0;
    for (int i = 0; i < picture.shape.height; ++i) {
        for (int j = 0; j < picture.shape.width; ++j) {
            if (cellOf(picture, true, i, j).wrong) {
                ++wrong;
                if (rows.empty() || rows.back() != top + i) {
                    rows.push_back(top + i);
                }
            }
        }
    }
    return wrong;
}

// Where the picture is wrong for what the conversion did beyond its pixels: that, how many of
// its pixels are wrong besides, and of a large picture, which part is drawn.
static std::string faultSentence(const WrongPicture& picture) {
    const Shape& shape = picture.shape;
    std::vector<int> rows;
    const size_t wrong = wrongPixels(picture, picture.top, rows);
    std::string sentence = std::string(isWhole(picture) ? "" : "Every small picture is right; ") +
                           picture.label + " came out wrong: ";
    if (wrong == 0) {
        sentence += std::string(isCutOut(picture) ? "its pixels are right"
                                                  : "every pixel took its bytes from the right "
                                                    "places") +
                    ", but the conversion " + picture.fault;
    } else {
        sentence += "the conversion " + picture.fault + ", and " +
                    plural(wrong, "pixel", "pixels") + " of the " +
                    std::to_string(size_t(shape.width) * size_t(shape.height)) + " drawn " +
                    (wrong == 1 ? "is" : "are") + " wrong, in " + numbered(rows, "row", "rows");
    }
    if (!isWhole(picture)) {
        sentence += ". Drawn: " + span(picture.top, picture.top + shape.height - 1, "row", "rows") +
                    ", " + span(picture.left, picture.left + shape.width - 1, "column", "columns") +
                    (reachedPast(picture)
                         ? ", and the cells past its edges that the conversion reached there"
                         : "");
    }
    return sentence + ".";
}

// Where the picture is wrong in one call and right in another: which call, and how many of its
// pixels are wrong, in which rows.
static std::string whenSentence(const WrongPicture& picture) {
    const Shape& shape = picture.shape;
    std::vector<int> rows;
    const size_t wrong = wrongPixels(picture, picture.top, rows);
    return picture.label + " came out wrong " + picture.when + ": " +
           plural(wrong, "pixel", "pixels") + " of " +
           std::to_string(size_t(shape.width) * size_t(shape.height)) + " " +
           (wrong == 1 ? "is" : "are") + " wrong, in " + numbered(rows, "row", "rows") + ".";
}

// What a cut-out shows, in one sentence: which picture, which part of it, and how many of its
// pixels are wrong, in which rows.
static std::string cutOutSentence(const WrongPicture& picture) {
    const Shape& shape = picture.shape;
    std::vector<int> rows;
    const size_t wrong = wrongPixels(picture, picture.top, rows);
    return "Every small picture is right; " + picture.label + " came out wrong. Drawn: " +
           span(picture.top, picture.top + shape.height - 1, "row", "rows") + ", " +
           span(picture.left, picture.left + shape.width - 1, "column", "columns") +
           ", around its first wrong pixel; " + plural(wrong, "pixel", "pixels") + " of the " +
           std::to_string(size_t(shape.width) * size_t(shape.height)) + " drawn " +
           (wrong == 1 ? "is" : "are") + " wrong, in " + numbered(rows, "row", "rows") + ".";
}

// How many pixels of the picture came from the wrong places, in which rows, and how many cells
// past its edges were written: one sentence.
static std::string sentenceOf(const WrongPicture& picture) {
    const Shape& shape = picture.shape;
    if (!picture.fault.empty()) {
        return faultSentence(picture);
    }
    if (!picture.when.empty()) {
        return whenSentence(picture);
    }
    if (isCutOut(picture)) {
        return cutOutSentence(picture);
    }
    std::vector<int> rows;
    const size_t wrong = wrongPixels(picture, 0, rows);
    const size_t pixels = size_t(shape.width) * size_t(shape.height);
    std::string sentence = "The smallest picture that came out wrong is " + picture.label + ": ";
    if (wrong == 0) {
        sentence += "every pixel took its bytes from the right places";
    } else if (wrong == pixels) {
        sentence += "every pixel took bytes from the wrong places";
    } else {
        sentence += plural(wrong, "pixel", "pixels") + " of " + std::to_string(pixels) +
                    " took bytes from the wrong places, in " + numbered(rows, "row", "rows");
    }
    if (!picture.written.empty()) {
        sentence += std::string(wrong == 0 ? ", but" : ", and") + " the conversion wrote " +
                    plural(picture.written.size(), "pixel", "pixels") + " past its edges";
    }
    return sentence + ".";
}

// What the drawing of a picture wrong for what the conversion did beyond its pixels shows.
static std::string faultTitle(const WrongPicture& picture) {
    std::vector<int> rows;
    const bool right = wrongPixels(picture, picture.top, rows) == 0;
    return (isWhole(picture) ? picture.label + " as it came out" : "Part of " + picture.label) +
           ", a cell for each pixel: " +
           (isCutOut(picture) ? "its colour" : "the row and column its bytes came from") +
           (right ? (reachedPast(picture)
                         ? ", every one right; the cells past its edges that the conversion "
                           "reached are outlined in red."
                         : ", every one right; what the conversion did wrong lies beyond them.")
                  : (reachedPast(picture) ? ", the wrong ones outlined in red, as are the cells "
                                            "past its edges that the conversion reached."
                                          : ", the wrong ones outlined in red."));
}

PictureTable pictureTableOf(const WrongPicture& picture) {
    const Shape& shape = picture.shape;
    const Window window = windowOf(picture);
    PictureTable table;
    table.sentence = sentenceOf(picture);
    table.cutOut = isCutOut(picture);
    if (table.cutOut) {
        table.caption =
            table.sentence +
            " Each cell shows its pixel's colour, after r with your conversion and as "
            "it should be; " +
            (!picture.when.empty() ? "where each byte came from is mapped on calls of this picture "
                                     "alone, which come out right"
             : isWhole(picture)    ? "no map of where each byte came from was made for "
                                     "this picture"
                                   : "a picture this large has no map of where each "
                                     "byte came from") +
            ", so a cell names no place. \"stayed\": its wrong bytes hold what the "
            "picture held there before the call.";
        table.title = !picture.fault.empty() ? faultTitle(picture)
                      : !picture.when.empty()
                          ? picture.label + ", " + picture.when +
                                ", a cell for each pixel: its colour, the wrong ones outlined in "
                                "red."
                          : "Around the first wrong pixel of " + picture.label +
                                ", a cell for each pixel: its colour, the wrong ones outlined in "
                                "red.";
    } else if (!picture.fault.empty()) {
        table.caption = table.sentence +
                        " Each cell names the row and column its pixel's bytes came from, after r "
                        "with your conversion and as it should be.";
        table.title = faultTitle(picture);
    } else {
        table.caption = table.sentence +
                        " Each cell names the row and column its pixel's bytes came from, after r "
                        "with your conversion and as it should be.";
        table.title = "The smallest picture that came out wrong, a cell for each pixel: the row "
                      "and column its bytes came from, the wrong ones outlined in red.";
    }
    if (isWhole(picture) && window.columns < shape.width) {
        table.caption += " Columns " + std::to_string(window.firstColumn) + " to " +
                         std::to_string(window.firstColumn + window.columns - 1) + " of " +
                         std::to_string(shape.width) + " are shown.";
    }
    const std::string theirs = channelOrder(picture, picture.found),
                      right = channelOrder(picture, picture.right);
    if (shape.channels > 1 && !theirs.empty() && theirs != right) {
        table.caption +=
            " The channels of every pixel came from channels " + theirs + "; right: " + right + ".";
    }
    for (int c = 0; c < window.columns; ++c) {
        table.columns.push_back(picture.left + window.firstColumn + c);
    }
    for (int r = 0; r < window.rows; ++r) {
        const int i = window.firstRow + r;
        table.rows.push_back(picture.top + i);
        table.cells.emplace_back();
        for (int c = 0; c < window.columns; ++c) {
            const int j = window.firstColumn + c;
            const Cell yours = cellOf(picture, true, i, j),
                       rightCell = cellOf(picture, false, i, j);
            table.cells.back().push_back(
                PictureCell{yours.from, rightCell.from, yours.wrong, !inside(shape, i, j)});
        }
    }
    return table;
}
