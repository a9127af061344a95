// What a verdict is kept under, so that the fronts can hand a submission judged before its
// verdict again: a hash of everything that decides it. The kit's key covers the compiler, its
// flags and the kit's sources; the judge's own code is in the program that judges, so this
// program's bytes count too, and so do the sandbox's limits as they hold here. A program built
// anew, another kit or other limits never meet a verdict kept before them.
#pragma once

#include <string>

#include "kit.h"
#include "submission.h"

// What decides every verdict of this program with `kit`, as a hash (64 hex digits); "" when
// this program's own bytes cannot be read, and then nothing is to be kept.
std::string judgingKey(const Kit& kit);

// The key of `submission`'s verdict under `judging` (judgingKey()): the hash of it and of the
// submission's file, its bytes and its path as the compiler shows it.
std::string verdictKey(const std::string& judging, const Submission& submission);

// The SHA-256 of `bytes`, in 64 hex digits; "" where the library cannot make one.
std::string sha256Of(const std::string& bytes);
