// The inner loop of the conversion, in a file of its own because it is compiled once for each
// kind of x86-64 processor and the fastest kind the machine has is chosen when it first runs.
#pragma once

#include <cstddef>

// Writes into `dst` the `width` pixels of `src`, each with its `channels` channels in reverse
// order: B, G, R becomes R, G, B. The two rows must not overlap.
void reverseChannels(unsigned char* dst, const unsigned char* src, size_t width, size_t channels);

// For tests: the versions of the three-channel loop this build has, from the most portable
// one up. useVersion(name) makes reverseChannels use that version, if this processor can run
// it (returns false if not, or if there is no version of that name).
inline const char* const reverseChannelsVersions[] = {"portable", "ssse3", "avx2"};
bool useVersion(const char* name);
