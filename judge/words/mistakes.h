// The mistakes students make in the conversion, each modelled in a line or two of a table:
// what the mistaken code does to a picture's bytes, and the hint that names the fix. The
// exercise check runs every model on its own pictures; where a student's bytes are exactly
// what a model gives, the hint is that model's: a fact, not a guess from patterns. A new
// mistake is one more row of the table in mistakes.cpp.
#pragma once

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A picture record's shape: rows widthStep bytes apart, width * channels pixel bytes each.
struct Shape {
    int width, height, channels, widthStep;
};

// How many mistakes are modelled.
int knownMistakes();

// The bytes that mistake `mistake` (0 <= mistake < knownMistakes()) makes of `bytes`, a
// picture of `shape`. A byte it reads from outside the picture comes out as 0, and what it
// writes outside is dropped.
Bytes madeByMistake(int mistake, const Shape& shape, Bytes bytes);

// The hint for mistake `mistake`, in a student's words, naming the field or step that fixes it.
const char* hintOfMistake(int mistake);
