// Converting the check's pictures so that a conversion's faults show, the same way in both
// checks: check_exercise calls it in a child process, and the runner of the class check and the
// self-check page calls it in the sandbox. It decides nothing; the judge reads what it reports.
//
// Every picture record lies between guard bytes of the check's own (a region: `guard` bytes,
// the record, `guard` bytes), so that what the conversion wrote outside the record shows in the
// region handed back. On Linux every block of memory that the conversion allocates while it
// runs gets guard bytes after it as well, checked after each call, whether the block was freed
// or kept for a later call; a block damaged so stops the conversions there. Some pictures lie
// at the end of a page with a page after it that cannot be touched (convertAtPageEnd()).
//
// It uses nothing but the C library and OpenCV's C picture header.
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core/types_c.h>

using Conversion = void (*)(IplImage* image);

// The `align` of a record whose rows lie `widthStep` bytes apart, as OpenCV's header gives it:
// 8 where the rows are padded to the next multiple of 8 and that is past the next multiple of
// 4 (cvInitImageHeader with an align of 8), else 4, its default, which a row of a larger picture
// (a ROI, cvIplImage of a part of a Mat) keeps whatever its widthStep.
inline int alignOf(int width, int channels, int widthStep) {
    const int rowBytes = width * channels;
    return widthStep == (rowBytes + 7) / 8 * 8 && widthStep != (rowBytes + 3) / 4 * 4 ? 8 : 4;
}

// One conversion asked for, as the check sends it: the region of 2 * guard + height * widthStep
// bytes follows it, but for the photo, whose region is made where it is converted (runs.h).
// `picture` numbers the picture among those of its `kind` (a RequestKind of runs.h).
struct RequestHeader {
    int32_t width, height, channels, widthStep, times, guard, picture, kind;
};

// What a block the conversion allocates holds before it writes it, where malloc is ours: the
// byte AddressSanitizer's malloc fills blocks with too, so that memory nothing wrote reads the
// same in every build, and is told from a value the conversion wrote.
inline constexpr unsigned char unwrittenByte = 0xBE;

// What the conversion did to memory of its own, handed back after each region; and, for a
// picture placed at a page's end (convertAtPageEnd()), whether it reached past the picture.
enum class HeapFault : int32_t {
    none,
    pastTheEnd,          // wrote past the end of a block allocated in this call
    pastTheEndOfKept,    // wrote past the end of a block kept from an earlier call
    beforeTheStart,      // wrote before the start of a block
    readPastThePicture,  // read a byte past the picture's last one, on the page after it
    wrotePastThePicture, // wrote a byte there, whatever its value
    readPastTheEnd,      // read past the end of a block that ends at a page's end
};

// Whether a fault damaged memory that the process goes on using, after which nothing in it can
// be trusted: not the page after a picture, which is the check's own and holds nothing.
inline bool damagesMemory(HeapFault fault) {
    return fault == HeapFault::pastTheEnd || fault == HeapFault::pastTheEndOfKept ||
           fault == HeapFault::beforeTheStart;
}

struct HeapReport {
    HeapFault fault;
    int32_t blockSize; // the damaged block's size in bytes (the picture's, past the picture)
    int32_t byteAfter; // how far past its end the first damaged byte lies (0 is the first), or
                       // past the picture the first byte reached
    int32_t madeIn;    // the number of the request whose conversion allocated it
    // The first field of the picture's header that a call changed, as 1 + its place in
    // headerFields; 0 where every call left the header as it was handed over. For a field that
    // holds a number, what it held before and after.
    int32_t headerField;
    int32_t headerWas, headerBecame;
};

// The fields of the picture's header, as a call must leave them.
struct HeaderField {
    const char* name;
    size_t offset, size;
    bool number; // an int, shown as its value; the others (pointers, arrays) are not
};
#define PAIRVIEW_FIELD(name, number)                                                               \
    HeaderField {                                                                                  \
#name, offsetof(IplImage, name), sizeof(IplImage::name), number                            \
    }
inline const HeaderField headerFields[] = {
    PAIRVIEW_FIELD(nSize, true),        PAIRVIEW_FIELD(ID, true),
    PAIRVIEW_FIELD(nChannels, true),    PAIRVIEW_FIELD(alphaChannel, true),
    PAIRVIEW_FIELD(depth, true),        PAIRVIEW_FIELD(colorModel, false),
    PAIRVIEW_FIELD(channelSeq, false),  PAIRVIEW_FIELD(dataOrder, true),
    PAIRVIEW_FIELD(origin, true),       PAIRVIEW_FIELD(align, true),
    PAIRVIEW_FIELD(width, true),        PAIRVIEW_FIELD(height, true),
    PAIRVIEW_FIELD(roi, false),         PAIRVIEW_FIELD(maskROI, false),
    PAIRVIEW_FIELD(imageId, false),     PAIRVIEW_FIELD(tileInfo, false),
    PAIRVIEW_FIELD(imageSize, true),    PAIRVIEW_FIELD(imageData, false),
    PAIRVIEW_FIELD(widthStep, true),    PAIRVIEW_FIELD(BorderMode, false),
    PAIRVIEW_FIELD(BorderConst, false), PAIRVIEW_FIELD(imageDataOrigin, false)};
#undef PAIRVIEW_FIELD

// Converts the record in `region` `header.times` times with `convert`, as request number
// `number` of the run, and compares the picture's header with the one handed over after every
// call (putting it back where a call changed it). When the report names a fault, the memory of
// the process can no longer be trusted: hand the region and the report back and end the
// process without freeing anything.
HeapReport convertGuarded(Conversion convert, const RequestHeader& header, unsigned char* region,
                          int number);

// convertGuarded() with the record's last byte the last of a page, and no page after it but
// pages that cannot be touched, as many as its guard bytes take, where the platform has pages to
// place it so (Linux): a read or a write one byte past the picture, with any value, is seen there
// as guard bytes cannot see it, and told in the report (readPastThePicture, wrotePastThePicture)
// with the first byte reached; each page is opened as it is reached, so that the call goes on as
// it would have. `region` is the request's
// region; the guard bytes after the record are left as they were, none being there to write.
// Elsewhere the same as convertGuarded().
HeapReport convertAtPageEnd(Conversion convert, const RequestHeader& header, unsigned char* region,
                            int number);
