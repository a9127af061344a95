// The conversions the check asks for, as the judge makes them and the converting side takes
// them (runs.h), and what each hands back: the part of the check's pictures (pictures.h) that
// the fronts send to where a conversion runs, and read back.
#pragma once

#include <string>
#include <vector>

#include "guarded.h"
#include "runs.h"

using Bytes = std::vector<unsigned char>;

// The guard bytes on either side of every record the check hands over (guarded.h): so many, or
// for rows longer than that, a row and more, so that a loop a row too far writes into them whole
// (guardBytesFor()). A small picture's region, guard bytes included, stays under 65536 bytes,
// which the probes' indices of 16 bits reach (pictures.h).
inline constexpr int guardBytes = 1024;
inline constexpr int guardBytesFor(int widthStep) {
    return widthStep < guardBytes ? guardBytes : (widthStep / guardBytes + 2) * guardBytes;
}

// One conversion the check asks for: the region of a picture record (rows widthStep bytes
// apart, fill bytes included) between its guard bytes, converted `times` times in a row.
// `picture` and `kind` as in RequestHeader (guarded.h).
struct Request {
    int width, height, channels, widthStep, times, picture;
    RequestKind kind;
    Bytes bytes; // guard bytes (guardBytesFor()), the record, guard bytes; empty for the photo
                 // (runs.h)
};

// The request as the converting side takes it.
RequestHeader headerOf(const Request& request);
std::vector<Asked> askedOf(const std::vector<Request>& requests);

// What a conversion hands back for a request (runs.h).
size_t resultSize(const Request& request);

// How many pictures the check judges: the small ones, the demo card and the photo.
int checkedPictures();

// The label of the check's picture at `picture` ("4 x 2, three channels"), 0 the first.
std::string pictureLabel(int picture);

// Every conversion the check needs, always the same list in the same order: six for each
// small picture, the demo card, converted once to be shown, and last the photo, 4001 x 3000.
const std::vector<Request>& checkRequests();

// The demo card's record after its conversion, cut from the runs' results; empty when there is
// none.
Bytes cardAfter(const std::vector<RunDone>& runs);
