// The inner loops of the conversion, in a file of their own because the three-channel loop comes
// in versions for different processors, and the fastest one the machine can run is chosen when
// the program starts.
#pragma once

#include <cstddef>

// Exchanges the `width` pixels of two rows, `upper` and `lower`, reversing the channels of
// each pixel on the way: channel k of a pixel in one row takes channel channels - 1 - k of the
// pixel in the same column of the other row. The two rows must not overlap.
void exchangeRows(unsigned char* upper, unsigned char* lower, size_t width, size_t channels);

// Reverses the channels of each of the `width` pixels of `row`, in place.
void reverseChannels(unsigned char* row, size_t width, size_t channels);

// For tests and the benchmark: the versions of the three-channel loop this build has, from the
// most portable one up. useVersion(name) makes exchangeRows use that version, if this processor
// can run it (returns false if not, or if there is no version of that name).
inline const char* const exchangeRowsVersions[] = {"portable", "ssse3", "avx2"};
bool useVersion(const char* name);
// The name of the version in use.
const char* chosenVersion();
