// What a hint says of the bytes, as claims that can be checked: each names a set of bytes of one
// picture and where every one of them came from. A hint is said only when every claim it makes
// holds on the byte map of every picture it speaks of (claimHolds()), and the judge hands its
// claims back beside its words, so that a test can check them against a mapping of its own.
//
// Here too are the hints that name a cause in the code's terms where the byte map is the one a
// few known slips give: a length of width, or of 8 bytes (sizeof of a pointer), where a row
// holds width * nChannels bytes, a copy shorter than H * widthStep, rows width or width *
// nChannels bytes apart on one side of the copy (widthStep missing there), rows rotated rather
// than mirrored, the channel that pairs with itself made 0 (exchanged with itself by XOR),
// channels left by a loop over them, such as a swap of two pixels' channels that stops halfway.
#pragma once

#include <string>
#include <vector>

#include "bytemap.h"
#include "mistakes.h"

// Where each byte of a claim's set came from, told from the place it should have come from
// (the right row, column and channel): `by` and `order` give the details.
enum class Came {
    right,          // from where it should
    stayed,         // from itself: never written, or written back
    ownRow,         // from the right column and channel of its own row
    rowOffset,      // from the right column and channel of the row `by` rows from the right one
    rowShifted,     // from the right column and channel of row (i + `by`) mod H, for row i
    fromRow,        // from a pixel byte of the row `by` rows from the right one
    otherRow,       // from a pixel byte of another row than the right one
    column,         // from the right row, the column `by` columns from the right one
    otherColumn,    // from a pixel byte of another column than the right one
    otherPixel,     // from another pixel of the right row
    mirroredColumn, // from a pixel byte of column W - 1 - the right one
    channels,       // from the right row and column, channel order[k] for channel k
    otherChannel,   // from a pixel byte of another channel than the right one
    notAPixel,      // from no pixel byte of the picture
    outside,        // from outside the picture's record: its guard bytes
    unwritten,      // from memory that nothing wrote (unwrittenSource)
    written,        // the value `by`, whatever the picture held: the conversion wrote it
    packedRead,     // from the right byte as if rows lay `by` bytes apart
    packedWrite,    // from the right source of the pixel byte that was written here last, were
                    // rows written `by` bytes apart by a loop over rows, columns and channels
    shifted,        // from the byte `by` bytes after the one it should come from (before it,
                    // where `by` is negative), whichever byte of the picture that is
};

struct Claim {
    int picture; // the number of the picture among the checked ones
    Shape shape;
    std::vector<long> bytes; // indices into its record
    Came came;
    long by;
    std::vector<int> order;
};

// Whether every byte of `claim` came as it says, on `map`.
bool claimHolds(const Claim& claim, const SourceMap& map);

bool allHold(const std::vector<Claim>& claims, const std::vector<SourceMap>& maps);

// A hint and the claims it makes.
struct Diagnosed {
    std::string hint;
    std::vector<Claim> claims;
};

// The hints that name a cause, one for each map, where every wrong map is one a known slip
// gives and the claims hold; all empty otherwise.
std::vector<Diagnosed> causeHints(const std::vector<SourceMap>& maps);

// "0", "0 and 1", "1, 2 and 3"
std::string listOf(const std::vector<int>& indices);
