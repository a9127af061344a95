#include "drawing.h"

#include <algorithm>
#include <cstdio>

#include <opencv2/imgproc.hpp>

namespace {
// What a pixel of the picture shows: where its bytes came from, and whether that is wrong.
struct Cell {
    std::string from; // "row,column", "out" for outside the picture, "mix" for several places
    bool wrong;
};
} // namespace

static const int mostColumns = 8;

// The columns shown: all of them, or mostColumns around the first wrong pixel.
static void shownColumns(const WrongPicture& picture, int& first, int& count) {
    const Shape& shape = picture.shape;
    count = std::min(shape.width, mostColumns);
    first = 0;
    for (size_t b = 0; b < picture.found.size(); ++b) {
        const int inRow = int(b % size_t(shape.widthStep));
        if (inRow < shape.width * shape.channels && picture.found[b] != picture.right[b]) {
            first = std::clamp(inRow / shape.channels - 2, 0, shape.width - count);
            return;
        }
    }
}

static std::string placeWords(long index, const Shape& shape) {
    const long size = long(shape.widthStep) * shape.height;
    if (index < 0 || index >= size) {
        return "out";
    }
    const int inRow = int(index % shape.widthStep);
    if (inRow >= shape.width * shape.channels) {
        return "fill";
    }
    return std::to_string(index / shape.widthStep) + "," + std::to_string(inRow / shape.channels);
}

// The cell of the pixel at row i, column j, after the conversion (`sources` found) or as it
// should be (`sources` right).
static Cell cellOf(const WrongPicture& picture, const std::vector<long>& sources, int i, int j) {
    const Shape& shape = picture.shape;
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
// draws it (blue first).
static cv::Scalar shownColour(const Bytes& bytes, const Shape& shape, int i, int j) {
    const unsigned char* pixel =
        &bytes[size_t(i) * size_t(shape.widthStep) + size_t(j * shape.channels)];
    if (shape.channels < 3) {
        return cv::Scalar(pixel[0], pixel[0], pixel[0]);
    }
    return cv::Scalar(pixel[2], pixel[1], pixel[0]);
}

static void drawGrid(cv::Mat& canvas, int top, const WrongPicture& picture, bool theirs,
                     int firstColumn, int columns) {
    const Shape& shape = picture.shape;
    const int cell = 44, height = 30, left = 34;
    const cv::Scalar ink(40, 40, 40), mark(0, 0, 220);
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    cv::putText(canvas, theirs ? "After r, with your conversion" : "As it should be",
                cv::Point(4, top + 14), font, 0.45, ink, 1, cv::LINE_AA);
    top += 22;
    for (int j = 0; j < columns; ++j) {
        cv::putText(canvas, std::to_string(firstColumn + j),
                    cv::Point(left + j * cell + 14, top + 11), font, 0.35, ink, 1, cv::LINE_AA);
    }
    top += 16;
    for (int i = 0; i < shape.height; ++i) {
        cv::putText(canvas, std::to_string(i), cv::Point(6, top + i * height + 19), font, 0.35, ink,
                    1, cv::LINE_AA);
        for (int j = 0; j < columns; ++j) {
            const int column = firstColumn + j;
            const Cell here = cellOf(picture, theirs ? picture.found : picture.right, i, column);
            const cv::Scalar colour =
                shownColour(theirs ? picture.after : picture.expected, shape, i, column);
            const cv::Rect box(left + j * cell, top + i * height, cell - 2, height - 2);
            cv::rectangle(canvas, box, colour, cv::FILLED);
            const double light = 0.114 * colour[0] + 0.587 * colour[1] + 0.299 * colour[2];
            const cv::Scalar text = light > 128 ? cv::Scalar(0, 0, 0) : cv::Scalar(255, 255, 255);
            cv::putText(canvas, here.from, cv::Point(box.x + 4, box.y + 18), font, 0.36, text, 1,
                        cv::LINE_AA);
            if (theirs && here.wrong) {
                cv::rectangle(canvas, box, mark, 3);
            }
        }
    }
}

cv::Mat drawnWrongPicture(const WrongPicture& picture) {
    int firstColumn = 0, columns = 0;
    shownColumns(picture, firstColumn, columns);
    const int gridHeight = 22 + 16 + picture.shape.height * 30 + 10;
    const int width = std::max(34 + columns * 44 + 6, 250); // room for the titles
    cv::Mat canvas(2 * gridHeight, width, CV_8UC3, cv::Scalar(255, 255, 255));
    drawGrid(canvas, 0, picture, true, firstColumn, columns);
    drawGrid(canvas, gridHeight, picture, false, firstColumn, columns);
    return canvas;
}

static std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The channel each channel of every pixel came from, if every pixel has the same order; "" if
// not.
static std::string channelOrder(const WrongPicture& picture, const std::vector<long>& sources) {
    const Shape& shape = picture.shape;
    std::string order;
    for (int k = 0; k < shape.channels; ++k) {
        long from = -1;
        for (int i = 0; i < shape.height; ++i) {
            for (int j = 0; j < shape.width; ++j) {
                const long source =
                    sources[size_t(i) * size_t(shape.widthStep) + size_t(j * shape.channels + k)];
                const long size = long(shape.widthStep) * shape.height;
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
    int firstColumn = 0, columns = 0;
    shownColumns(picture, firstColumn, columns);
    std::string table =
        "  Where each pixel of " + picture.label + " came from (row,column; * where wrong):\n";
    std::string header = padded("", 16);
    for (int j = 0; j < columns; ++j) {
        header += padded("col " + std::to_string(firstColumn + j), 7);
    }
    while (!header.empty() && header.back() == ' ') {
        header.pop_back();
    }
    table += header + "\n";
    for (bool theirs : {true, false}) {
        for (int i = 0; i < shape.height; ++i) {
            std::string line = "  " + padded(i == 0 ? (theirs ? "yours" : "right") : "", 7) +
                               padded("row " + std::to_string(i), 7);
            for (int j = 0; j < columns; ++j) {
                const Cell cell =
                    cellOf(picture, theirs ? picture.found : picture.right, i, firstColumn + j);
                line += padded(cell.from + (theirs && cell.wrong ? "*" : ""), 7);
            }
            while (!line.empty() && line.back() == ' ') {
                line.pop_back();
            }
            table += line + "\n";
        }
    }
    if (columns < shape.width) {
        table += "  (columns " + std::to_string(firstColumn) + " to " +
                 std::to_string(firstColumn + columns - 1) + " of " + std::to_string(shape.width) +
                 ")\n";
    }
    const std::string theirs = channelOrder(picture, picture.found),
                      right = channelOrder(picture, picture.right);
    if (shape.channels > 1 && !theirs.empty() && theirs != right) {
        table += "  The channels of every pixel came from channels " + theirs +
                 "; right: " + right + "\n";
    }
    return table;
}
