// The picture that came out wrong, shown to the student: drawn enlarged, a cell for each pixel,
// for the page and the class report, as a small text table for the terminal, and as cells with
// a sentence that says what is wrong, for a table that a screen reader reads. Each cell
// names the row and column its bytes came from, as the student's conversion left it and as it
// should be, and the wrong cells are marked. A wide picture is cut down to the columns around
// its first wrong pixel. A picture too large for a byte map (the demo card, the photo) is shown
// by a cut-out around its first wrong pixel, whose cells say only what their values show.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "mistakes.h"

struct WrongPicture {
    std::string label; // "4 x 2, three channels"
    Shape shape;
    std::vector<long> found, right; // where each byte of the record came from (diagnosis.h)
    Bytes after, expected;          // the record as the conversion left it, and as it should be
    // The cells past the picture's edges that the conversion wrote, as (row, column): row H,
    // or column W on the last row, and so on.
    std::vector<std::pair<int, int>> written;
    // For a cut-out of a larger picture, which has no byte map (`found` and `right` empty): the
    // place of its first row and column in the whole picture, the whole picture's width and
    // height, and its bytes before the call. A cell then shows no place its bytes came from,
    // only "stayed" where its wrong bytes are those it held before the call.
    int top = 0, left = 0, wholeWidth = 0, wholeHeight = 0;
    Bytes before = {};
    // The cells past the picture's edges that the conversion read, as `written` are told.
    std::vector<std::pair<int, int>> read = {};
    // Where every pixel came out right and the picture is wrong for what the conversion did
    // beyond them: those words ("writes past the end of a buffer of 21 bytes that it
    // allocated"); "" otherwise.
    std::string fault = {};
    // Where the picture comes out right converted alone and wrong after another, the call drawn
    // ("converted after 7 x 1, one row"), whose bytes `after` holds; "" otherwise.
    std::string when = {};
};

// Whether `picture` is such a cut-out.
bool isCutOut(const WrongPicture& picture);

// The student's result above the right one, in the colours the GL window would show, each
// cell labelled "row,column" with the place its bytes came from; at most 8 columns wide.
cv::Mat drawnWrongPicture(const WrongPicture& picture);

// The same as text, at most 80 characters a line, and a line on the order of the channels
// where every pixel has the same.
std::string tableOfWrongPicture(const WrongPicture& picture);

// The same cells as data, for a table that a screen reader reads: each names where the pixel's
// bytes came from after the student's conversion and as it should be ("row,column", "out",
// "unset", "own", "fill", "mix"; "wrote" or "read" past the picture's edges where the conversion
// wrote or read there, "" where it did neither; for a cut-out, "stayed" or ""), and whether that
// is wrong.
struct PictureCell {
    std::string yours, right;
    bool wrong, outside;
};
struct PictureTable {
    std::string sentence; // what is wrong, in one sentence
    std::string caption;  // the sentence, and how to read the cells
    std::string title;    // what the drawing shows, under it; a cut-out's has no place of bytes
    bool cutOut = false;  // its cells name no place their bytes came from
    std::vector<int> rows, columns;
    std::vector<std::vector<PictureCell>> cells; // [row][column]
};

// The picture's table; empty when `picture` has no cells.
PictureTable pictureTableOf(const WrongPicture& picture);
