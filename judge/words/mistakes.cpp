#include "mistakes.h"

namespace {
// Where the loops of a pass put channel k of the pixel in row i, column j.
enum class Layout {
    right,             // rows widthStep bytes apart, nChannels bytes a pixel
    rowsPacked,        // rows width * nChannels bytes apart: widthStep ignored
    rowsRoundedToFour, // rows width * nChannels bytes apart rounded up to a multiple of 4: the
                       // row length worked out rather than read from widthStep
    threeChannels,     // rows widthStep bytes apart, 3 bytes a pixel, channels 0 to 2
    threeChannelLoop,  // rows widthStep bytes apart, nChannels bytes a pixel, channels 0 to 2
};

// Which channel of its source pixel channel k takes.
enum class Channels { kept, reversed, reversedAsThree };

// One pass of the three loops over every row, column and channel.
struct Pass {
    bool mirrorRows;
    Channels channels;
    Layout layout;
    bool inPlace;            // reads the picture it is writing, not a copy of it
    bool backwards;          // runs from the last byte to the first
    bool wholeRows = false;  // copies every byte of each row, its padding as the layout has it,
                             // rather than looping over the pixels
    long exchangedFirst = 0; // exchanges only so many bytes from the start of each row with
                             // its mirrored row's, row i < H / 2 after row, through a spare
                             // copy, however long a row is; not a loop over the pixels
};

struct Mistake {
    const char* hint;
    std::vector<Pass> passes;
};
} // namespace

static const char* const widthStepIgnored =
    "widthStep ignored: the rows were taken as width * nChannels bytes one straight after the "
    "other, but each row starts widthStep bytes after the one before it (rows are padded to a "
    "multiple of 4 bytes)";
static const char* const rowLengthWorkedOut =
    "the row length was worked out as width * nChannels rounded up to a multiple of 4, but each "
    "row starts widthStep bytes after the one before it, which may be further: an align of 8 "
    "pads the rows more, and the rows of a ROI are the rows of the larger picture; take the row "
    "length from widthStep";
static const char* const firstEightExchanged =
    "the rows were exchanged in their first 8 bytes only, from the start of each row however "
    "long the row is, and the channels of every pixel reversed: 8 is the size of a pointer, "
    "which sizeof gives for a pointer to the row whatever the row holds, and a row holds width * "
    "nChannels bytes; give that length to the copy or the exchange of a row (std::swap_ranges, "
    "memcpy, or the loop over its bytes)";
static const char* const noCopy =
    "converted in place without a copy: the loop reads bytes that it has already overwritten; "
    "read every byte from the copy of the picture (the scratch buffer) and write into imageData";
static const char* const threeChannels =
    "three channels assumed (2 - k, or j * 3) where the picture has one or four: take the "
    "number of channels from nChannels, in the loop over the channels and in the byte offsets";
static const char* const nothingMoved =
    "nothing moved: the picture came back as it was. Row i must take row H - 1 - i, and channel "
    "k channel nChannels - 1 - k; a loop that exchanges the rows in pairs must stop halfway "
    "(i < H / 2), or it exchanges every pair twice";
static const char* const rowsKept =
    "rows not mirrored, and the channels of every pixel are right: row i must take row H - 1 - i. "
    "Either the row loop leaves the rows where they are (a loop that exchanges rows must stop "
    "halfway, or it exchanges every pair twice), or a second pass that reverses the channels "
    "reads the unconverted copy of the picture instead of the rows the first pass wrote";

static const Pass rowsInPlace{true, Channels::kept, Layout::right, true, false};
static const Pass rowsInPlaceBackwards{true, Channels::kept, Layout::right, true, true};
static const Pass rowsOnly{true, Channels::kept, Layout::right, false, false};
static const Pass channelsInPlace{false, Channels::reversed, Layout::right, true, false};
static const Pass channelsInPlaceBackwards{false, Channels::reversed, Layout::right, true, true};
static const Pass channelsOnly{false, Channels::reversed, Layout::right, false, false};
static const Pass firstEightOfRows{false, Channels::kept, Layout::right, false, false, false, 8};

// Tried in this order; the first whose bytes match names the mistake.
static const Mistake mistakes[] = {
    {widthStepIgnored, {{true, Channels::reversed, Layout::rowsPacked, false, false}}},
    {rowLengthWorkedOut, {{true, Channels::reversed, Layout::rowsRoundedToFour, false, false}}},
    {rowLengthWorkedOut,
     {{true, Channels::kept, Layout::rowsRoundedToFour, false, false, true},
      {false, Channels::reversed, Layout::rowsRoundedToFour, false, false}}},
    {firstEightExchanged, {firstEightOfRows, channelsOnly}},
    {firstEightExchanged, {channelsOnly, firstEightOfRows}},
    {noCopy, {{true, Channels::reversed, Layout::right, true, false}}},
    {noCopy, {{true, Channels::reversed, Layout::right, true, true}}},
    {noCopy, {rowsInPlace, channelsOnly}},
    {noCopy, {rowsInPlaceBackwards, channelsOnly}},
    {noCopy, {rowsOnly, channelsInPlace}},
    {noCopy, {rowsOnly, channelsInPlaceBackwards}},
    {noCopy, {rowsInPlace, channelsInPlace}},
    {threeChannels, {{true, Channels::reversedAsThree, Layout::right, false, false}}},
    {threeChannels, {{true, Channels::reversedAsThree, Layout::threeChannels, false, false}}},
    {threeChannels, {{true, Channels::reversedAsThree, Layout::threeChannelLoop, false, false}}},
    {nothingMoved, {{false, Channels::kept, Layout::right, false, false}}},
    {rowsKept, {channelsOnly}},
};

static long offsetOf(const Shape& shape, Layout layout, int i, int j, int k) {
    switch (layout) {
    case Layout::rowsPacked:
        return (long(i) * shape.width + j) * shape.channels + k;
    case Layout::rowsRoundedToFour:
        return long(i) * ((long(shape.width) * shape.channels + 3) / 4 * 4) +
               long(j) * shape.channels + k;
    case Layout::threeChannels:
        return long(i) * shape.widthStep + long(j) * 3 + k;
    default:
        return long(i) * shape.widthStep + long(j) * shape.channels + k;
    }
}

static int channelsLooped(const Shape& shape, Layout layout) {
    return layout == Layout::threeChannels || layout == Layout::threeChannelLoop ? 3
                                                                                 : shape.channels;
}

static int sourceChannel(Channels channels, int k, int looped) {
    switch (channels) {
    case Channels::kept:
        return k;
    case Channels::reversed:
        return looped - 1 - k;
    default:
        return 2 - k;
    }
}

// A copy of whole rows, `rowBytes` apart and long, each from its mirrored row.
static void copyWholeRows(const Shape& shape, long rowBytes, Bytes& bytes) {
    const Bytes copy = bytes;
    for (long i = 0; i < shape.height; ++i) {
        for (long b = 0; b < rowBytes; ++b) {
            const long to = i * rowBytes + b, source = (shape.height - 1 - i) * rowBytes + b;
            if (to < long(bytes.size())) {
                bytes[size_t(to)] = source < long(copy.size()) ? copy[size_t(source)] : 0;
            }
        }
    }
}

// The first `length` bytes of each row i < H / 2 exchanged with its mirrored row's, through a
// spare copy: what lies outside the picture reads as 0, and is not written.
static void exchangeFirstBytes(const Shape& shape, long length, Bytes& bytes) {
    const long size = long(bytes.size());
    for (long i = 0; i < shape.height / 2; ++i) {
        const long top = i * shape.widthStep, bottom = (shape.height - 1 - i) * shape.widthStep;
        Bytes spare(size_t(length), 0);
        for (long b = 0; b < length; ++b) {
            spare[size_t(b)] = top + b < size ? bytes[size_t(top + b)] : 0;
        }
        for (long b = 0; b < length && top + b < size; ++b) {
            bytes[size_t(top + b)] = bottom + b < size ? bytes[size_t(bottom + b)] : 0;
        }
        for (long b = 0; b < length && bottom + b < size; ++b) {
            bytes[size_t(bottom + b)] = spare[size_t(b)];
        }
    }
}

static void runPass(const Pass& pass, const Shape& shape, Bytes& bytes) {
    if (pass.exchangedFirst > 0) {
        exchangeFirstBytes(shape, pass.exchangedFirst, bytes);
        return;
    }
    if (pass.wholeRows) {
        copyWholeRows(shape, offsetOf(shape, pass.layout, 1, 0, 0), bytes);
        return;
    }
    const Bytes copy = pass.inPlace ? Bytes() : bytes;
    const Bytes& from = pass.inPlace ? bytes : copy;
    const int H = shape.height, W = shape.width, N = channelsLooped(shape, pass.layout);
    const long all = long(H) * W * N;
    const auto inside = [](const Bytes& in, long at) { return at >= 0 && at < long(in.size()); };
    for (long step = 0; step < all; ++step) {
        const long at = pass.backwards ? all - 1 - step : step;
        const int i = int(at / (long(W) * N)), j = int(at / N % W), k = int(at % N);
        const long to = offsetOf(shape, pass.layout, i, j, k);
        const long source = offsetOf(shape, pass.layout, pass.mirrorRows ? H - 1 - i : i, j,
                                     sourceChannel(pass.channels, k, N));
        const unsigned char byte = inside(from, source) ? from[size_t(source)] : 0;
        if (inside(bytes, to)) {
            bytes[size_t(to)] = byte;
        }
    }
}

int knownMistakes() {
    return int(sizeof mistakes / sizeof mistakes[0]);
}

Bytes madeByMistake(int mistake, const Shape& shape, Bytes bytes) {
    for (const Pass& pass : mistakes[mistake].passes) {
        runPass(pass, shape, bytes);
    }
    return bytes;
}

const char* hintOfMistake(int mistake) {
    return mistakes[mistake].hint;
}
