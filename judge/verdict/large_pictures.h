// The large pictures, judged by their bytes rather than by a byte map: the demo card against
// the right conversion's record, and the photo, of which a run hands back its guard bytes and
// hashes of its rows (runs.h), against those of the right result made here; and what a large
// picture's hint adds where every small picture is right.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core/types_c.h>

#include "claims.h"
#include "drawing.h"
#include "faults.h"
#include "pictures.h"

// What became of the fill bytes at the ends of the rows.
enum class Fill { left, moved, written };

// Where the hint came from.
enum class HintFrom { none, model, bytes, general };

// One picture judged: its line, the hint under a wrong one, and what became of its fill bytes.
// For a large picture that came out wrong where every small one is right, the cut-out around
// its first wrong pixel, to be drawn (drawing.h), where `cutOut` is set.
struct PictureJudged {
    bool right;
    std::string line, hint;
    Fill fill;
    HintFrom from;
    std::vector<Claim> claims; // the hint's
    bool cutOut = false;
    WrongPicture around = {};
};

// What is known of the demo card and the photo beyond the pictures in order.
struct LargeResults {
    std::string cardMissing, photoMissing;
    const unsigned char* photo; // the photo's result (runs.h), where there is one
    size_t photoSize;
    double rightSeconds;
};

// A picture judged by its bytes alone, against `expected`: what it wrote outside, its header,
// and the first pixel byte that is wrong.
// `cause` explains the writes outside of the small pictures (faults.h).
PictureJudged judgedByBytes(const std::string& label, const Converted& converted,
                            const unsigned char* found, const unsigned char* expected,
                            const IplImage* image, const OutsideCause& cause);

// Whether the fault of `converted` is writes outside its picture, and nothing else: no header
// changed, no memory of its own damaged.
bool wroteOnlyOutside(const Converted& converted);

// For a large picture that came out wrong where every small one is right: says so, and what
// sets it apart from them (its size), naming no cause that its size alone would be guessed from.
void addLargeOnly(PictureJudged& judged, const IplImage* image);

// Where the wrong bytes of a large picture lie, where every small picture is right: each row's
// wrong bytes in words after the hint (wrong_rows.h), and the cut-out around the first of them.
// `window` holds the result's bytes at `place` (windowRows rows of windowColumns pixels, cut at
// the picture's edges), `expected` and `before` the right ones and those before the call.
void addWhereWrong(PictureJudged& judged, const std::string& label, const IplImage* image,
                   const std::vector<WrongInRow>& rows, WindowPlace place, const Bytes& window,
                   const Bytes& expected, const Bytes& before);

// For a large picture whose pixels came out right, where every small one is right, and that is
// wrong for what the conversion did beyond them (`fault`, the words of its line): the cut-out
// to draw, around the first cell past its edges that the conversion wrote (`wroteOutside`, its
// guard bytes' places as Converted holds them), with the cells written there; its first rows
// and columns where it wrote nothing outside. `rowAt(i)` gives the pixel bytes of row i as they
// came out, `rightAt(i)` as they should be, `beforeAt(i)` as they were before the call.
void addFaultCutOut(PictureJudged& judged, const std::string& label, const IplImage* image,
                    const std::vector<long>& wroteOutside, const std::string& fault,
                    const std::function<const unsigned char*(size_t)>& rowAt,
                    const std::function<const unsigned char*(size_t)>& rightAt,
                    const std::function<const unsigned char*(size_t)>& beforeAt);

// The rows of a record of `image`'s shape handed back whole, as the demo card is: each row's
// wrong bytes in `found` against `expected`, with the record before the call in `image`.
std::vector<WrongInRow> wrongRowsOfRecord(const unsigned char* found, const unsigned char* expected,
                                          const IplImage* image);

// The cut-out of a record handed back whole around its first wrong byte, as runs.h places it:
// its place, and of the found, right and before-the-call records the bytes there.
void cutOutOfRecord(const unsigned char* found, const unsigned char* expected,
                    const IplImage* image, const std::vector<WrongInRow>& rows, WindowPlace& place,
                    Bytes& window, Bytes& right, Bytes& before);

// Whether what the photo's run handed back of its wrong bytes (runs.h) fits its row hashes:
// a row whose hash is right has no wrong bytes, a wrong one some; the first wrong row, handed
// back whole, hashes as it should and its bytes are wrong as its WrongInRow says; and the
// window lies where the first wrong byte puts it, its bytes wrong only where the rows say.
// `rightRow(i)` and `rowBefore(i)` give the right pixel bytes of row i and those before the
// call. Where it does not fit, nothing of it is used.
bool wrongRowsFit(const std::vector<WrongInRow>& rows, const std::vector<uint64_t>& found,
                  const std::vector<uint64_t>& right, int32_t rowSent,
                  const unsigned char* rowFound, WindowPlace place, const unsigned char* window,
                  const IplImage* image, const std::function<Bytes(size_t)>& rightRow,
                  const std::function<Bytes(size_t)>& rowBefore);

// The photo judged: its bytes after one call, the second call, and its time. `tooSlow` is set
// to the reason where it took too long.
PictureJudged judgePhoto(const LargeResults& large, bool smallRight, const OutsideCause& cause,
                         std::string& tooSlow);

// Whether the photo's pixel bytes came out wrong after one call, by its rows' hashes; `known`
// is left false where there is no result to tell.
bool photoPixelsWrong(const LargeResults& large, bool& known);

// A time as the verdict's words give it: "35 ms", "3 s", "1.25 s".
std::string secondsText(double seconds);
