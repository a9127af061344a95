// Where the wrong bytes of a picture too large for a byte map lie, in words, from what is
// wrong in each of its rows (WrongInRow, runs.h): which rows, which columns and channels, how
// many bytes, and what they hold where every one of them shows it. Each word holds of every
// row: where the rows differ, the words say only what they share.
#pragma once

#include <string>
#include <vector>

#include "runs.h"

// The words for a picture `width` pixels of `channels` wide, one WrongInRow for each of its
// rows, in order; "" where no row is wrong. "9000 bytes are wrong, in every row: every byte of
// the last column (column 4000); each holds what the picture held there before the call".
std::string wrongRowsWords(const std::vector<WrongInRow>& rows, int width, int channels);
