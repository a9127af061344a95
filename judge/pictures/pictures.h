// The check's pictures and what it asks of them: the table of small pictures, the probes that
// tell where each byte of a result came from, the demo card and the photo, the requests made of
// them (checkRequests(), requests.h), the pictures' labels, and a result taken apart again.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/types_c.h>

#include "requests.h"
#include "runs.h"

// A small picture: its rows padded to the next multiple of 4 bytes, as cvCreateImage lays them,
// unless it has a widthStep of its own: padded further, as an align of 8 pads them, or the rows
// of a larger picture (a ROI), whose bytes past each row's pixels are that picture's pixels.
struct Picture {
    int width, height, channels;
    const char* label;
    int widthStep = 0;
    bool ofALarger = false;
};

// The small pictures, in the check's order: smallPictures() of them.
extern const Picture pictures[];
int smallPictures();

// A record of `picture`'s layout, its pixels as makeRecord() fills them (oracle.h); the bytes
// past a ROI's rows hold the larger picture's pixels. Release with cvReleaseImage.
IplImage* recordOf(const Picture& picture);

// The photo's guard bytes hold a row loop's writes a row too far, 12 KB there.
inline constexpr int photoGuardBytes = 64 * 1024;

// The photo: rows of 12003 pixel bytes and a fill byte, 36 MB in all.
inline constexpr int photoWidth = 4001, photoHeight = 3000;

std::string photoLabel();
Request photoRequest();

// Probes: every byte of a region holds the low byte of its own index in the region, the high
// byte, or a check byte made from it. A conversion that moves bytes about moves the indices with
// them, so the probes tell where each byte of the result came from, the guard bytes included;
// a byte from anywhere else (memory of the conversion's own) fails the check.
enum Probe { lowByte, highByte, checkByte };

unsigned char probeByte(long index, Probe probe);

// Fills a record with probe bytes, as if it began `first` bytes into its region.
void fillWith(IplImage* image, Probe probe, long first = 0);

// Each picture asks for six conversions, in this order: the picture once and twice, each of the
// three probes once, and the first probe once more with the picture's last byte the last of a
// page, no page after it (pageEndPicture), where a byte reached past it, read or written with
// any value, shows as the guard bytes cannot show it.
enum AskedFor { once, twice, lowProbe, highProbe, checkProbe, atPageEnd, askedPerPicture };

// The record of a probe, as it lies in its region. Release with cvReleaseImage.
IplImage* probeRecord(const Picture& picture, Probe probe);

// The demo card as a record: rows padded to a multiple of 4 bytes, as cvCreateImage lays them.
// Release with cvReleaseImage.
IplImage* cardRecord();

// Where the demo card's request stands in checkRequests().
size_t cardRequestIndex();

// One result taken apart: the record after the conversion, the guard bytes it wrote (as
// indices into the picture, so negative or past its size), and what it did to memory of its
// own. Not `present` where the result has the wrong length.
struct Converted {
    bool present;
    Bytes record;
    std::vector<long> wroteOutside;
    HeapReport report;
};

Converted takenApart(const Bytes& result, const Request& request);

// The number of the picture a request belongs to, among all the check judges: the small ones,
// the demo card, the photo.
int pictureOfRequest(const Request& request);

// The labels of the check's picture at `picture` (numbered as by pictureOfRequest()), of the
// one that checkRequests()[number] belongs to, and of the small picture of the request's shape
// (else its shape in words).
std::string labelOfPicture(int picture);
std::string labelOfRequest(int number);
std::string labelOf(const Request& request);
