// The check's pictures, the probes and the requests made of them (pictures.h).
#include "pictures.h"

#include <cstring>

#include <opencv2/core/core_c.h>

#include "oracle.h"
#include "test_card.h"

// An entry's position is the picture number that requests carry. A last number gives the row step
// where it is not the usual padding to 4 bytes, and `true` marks rows that belong to a larger
// picture.
const Picture pictures[] = {
    {4, 2, 3, "4 x 2, three channels"},
    {7, 1, 3, "7 x 1, one row"},
    {1, 6, 3, "1 x 6, one column"},
    {5, 3, 3, "5 x 3, rows padded to 16 bytes"},
    {75, 4, 3, "75 x 4, rows padded to 228 bytes"},
    {5, 3, 1, "5 x 3, one channel"},
    {5, 3, 4, "5 x 3, four channels"},
    // Padding that a row length worked out as a multiple of 4 misses: more than a pixel of it,
    // and a ROI's, which is the larger row.
    {3, 3, 3, "3 x 3, rows padded to 16 bytes (align 8)", 16},
    {5, 4, 3, "5 x 4, rows of a 16 x 6 picture (a ROI, 48 bytes apart)", 48, true},
    // Between the small ones and the demo card, with byte maps of their own: enough rows that
    // a mistake of the middle rows or of a row's share among threads shows which rows, widths
    // whose remainders by 4, 8 and 16 differ from the others', and rows longer than 4096 bytes.
    {101, 17, 3, "101 x 17, rows padded to 304 bytes"},
    {24, 20, 3, "24 x 20, rows of 72 bytes, not padded"},
    {1367, 9, 3, "1367 x 9, rows of 4101 bytes padded to 4104"}};

IplImage* recordOf(const Picture& picture) {
    IplImage* image =
        makeRecord(picture.width, picture.height, picture.channels, 0xA5, picture.widthStep);
    // The bytes between two rows of a ROI are the larger picture's pixels, so they get varied
    // values instead of the constant 0xA5. For the 5 x 4 picture these are bytes 15 to 47 of each
    // row. The fixed seed makes every call give the same record.
    if (picture.ofALarger) {
        cv::RNG numbers(uint64_t(picture.widthStep) * 7919u + uint64_t(picture.height));
        for (int row = 0; row < picture.height; ++row) {
            for (int b = picture.width * picture.channels; b < picture.widthStep; ++b) {
                image->imageData[row * picture.widthStep + b] = char(numbers.uniform(0, 256));
            }
        }
    }
    return image;
}

RequestHeader headerOf(const Request& request) {
    return RequestHeader{
        request.width,
        request.height,
        request.channels,
        request.widthStep,
        request.times,
        request.kind == photoPicture ? photoGuardBytes : guardBytesFor(request.widthStep),
        request.picture,
        request.kind};
}

std::vector<Asked> askedOf(const std::vector<Request>& requests) {
    std::vector<Asked> asked;
    for (const Request& request : requests) {
        asked.push_back(Asked{headerOf(request), request.bytes});
    }
    return asked;
}

size_t resultSize(const Request& request) {
    return handedBackSize(headerOf(request));
}

// lowByte and highByte together name an index below 65536, and checkByte mixes it differently.
// Index 300 gives 44, 1 and 55 (300 * 7 + 3 = 2103, whose low byte is 55).
unsigned char probeByte(long index, Probe probe) {
    switch (probe) {
    case lowByte:
        return (unsigned char)(index & 0xFF);
    case highByte:
        return (unsigned char)((index >> 8) & 0xFF);
    default:
        return (unsigned char)((index * 7 + 3) & 0xFF);
    }
}

// Numbers the whole block, row padding included, so a padding byte that ends up among the pixels
// can be told by its value.
void fillWith(IplImage* image, Probe probe, long first) {
    for (int b = 0; b < image->imageSize; ++b) {
        image->imageData[b] = char(probeByte(first + b, probe));
    }
}

IplImage* probeRecord(const Picture& picture, Probe probe) {
    IplImage* image = recordOf(picture);
    // Starting at the guard size gives each byte the index it will have in the request's buffer,
    // where requestFor() numbers the guards from 0. With the same probe for both, the numbering
    // runs unbroken from the front guard through the record to the back guard.
    fillWith(image, probe, guardBytesFor(image->widthStep));
    return image;
}

// `image` between guard bytes of the probe `guards`.
static Request requestFor(const IplImage* image, int times, Probe guards, int picture,
                          RequestKind kind = probedPicture) {
    Request request{image->width,
                    image->height,
                    image->nChannels,
                    image->widthStep,
                    times,
                    picture,
                    kind,
                    Bytes(size_t(image->imageSize) + 2 * size_t(guardBytesFor(image->widthStep)))};
    // The pattern goes over the whole buffer first and the record is then copied over its middle,
    // which leaves the pattern in the two guards only.
    for (size_t at = 0; at < request.bytes.size(); ++at) {
        request.bytes[at] = probeByte(long(at), guards);
    }
    std::memcpy(&request.bytes[size_t(guardBytesFor(image->widthStep))], image->imageData,
                size_t(image->imageSize));
    return request;
}

int smallPictures() {
    return int(sizeof pictures / sizeof pictures[0]);
}

// 4104 is the longest row step in the table (1367 * 3 = 4101, padded to 4). A picture with longer
// rows needs this number raised with it.
static_assert(guardBytesFor(4104) >= 4104 + guardBytes && guardBytesFor(964) == guardBytes,
              "the guard bytes hold a row past the last of any small picture");

std::string pictureLabel(int picture) {
    return labelOfPicture(picture);
}

int checkedPictures() {
    return smallPictures() + 2; // and the demo card and the photo
}

std::string photoLabel() {
    return std::to_string(photoWidth) + " x " + std::to_string(photoHeight) + ", a photo";
}

Request photoRequest() {
    // Rounds the row up to a multiple of 4, as cvCreateImage does: 15 bytes would become 16. The
    // request carries no pixel bytes, only the shape.
    const int widthStep = (photoWidth * 3 + 3) / 4 * 4;
    return Request{photoWidth, photoHeight, 3, widthStep, 2, 0, photoPicture, Bytes()};
}

IplImage* cardRecord() {
    const cv::Mat card = drawTestCard();
    IplImage* image = cvCreateImage(cvSize(card.cols, card.rows), IPL_DEPTH_8U, 3);
    std::memset(image->imageData, 0, size_t(image->imageSize));
    // Copied row by row because the drawn card and the record may have different row steps. The
    // zeros set above stay in the padding, so its bytes are defined.
    for (int row = 0; row < card.rows; ++row) {
        std::memcpy(image->imageData + row * image->widthStep, card.ptr(row), card.cols * 3u);
    }
    return image;
}

// The order is part of the contract: six requests for each small picture, then the card, then the
// photo. cardRequestIndex() computes a position from it, and runs name their requests by index. A
// request added to the loop must be counted in askedPerPicture too.
static std::vector<Request> madeRequests() {
    std::vector<Request> requests;
    for (int number = 0; number < smallPictures(); ++number) {
        const Picture& picture = pictures[number];
        IplImage* image = recordOf(picture);
        requests.push_back(requestFor(image, 1, lowByte, number));
        requests.push_back(requestFor(image, 2, highByte, number));
        // requestFor() has copied the record into the request, so the image can go at once.
        cvReleaseImage(&image);
        for (Probe probe : {lowByte, highByte, checkByte}) {
            IplImage* probed = probeRecord(picture, probe);
            requests.push_back(requestFor(probed, 1, probe, number));
            cvReleaseImage(&probed);
        }
        IplImage* probed = probeRecord(picture, lowByte);
        requests.push_back(requestFor(probed, 1, lowByte, number, pageEndPicture));
        cvReleaseImage(&probed);
    }
    IplImage* card = cardRecord();
    requests.push_back(requestFor(card, 1, checkByte, 0, shownCard));
    cvReleaseImage(&card);
    requests.push_back(photoRequest());
    return requests;
}

// Made once: every judgement needs them again, and the demo card takes a while to draw.
const std::vector<Request>& checkRequests() {
    static const std::vector<Request> requests = madeRequests();
    return requests;
}

size_t cardRequestIndex() {
    return size_t(smallPictures()) * askedPerPicture;
}

// Finds the card's converted record, without guards and heap report, in the first run that holds
// it whole. A run's results lie back to back in the order of `asked`, so the offset is the sum of
// the sizes before it. Gives empty bytes when no run completed the card.
Bytes cardAfter(const std::vector<RunDone>& runs) {
    const std::vector<Request>& requests = checkRequests();
    for (const RunDone& run : runs) {
        size_t at = 0;
        for (int32_t done = 0; done < run.complete; ++done) {
            const size_t number = size_t(run.asked[size_t(done)]);
            // Without a known request there is no size to step over, so the offsets of the rest of
            // this run are lost and the search goes on with the next run.
            if (number >= requests.size()) {
                break;
            }
            const size_t size = resultSize(requests[number]);
            if (number == cardRequestIndex() && at + size <= run.results.size()) {
                const size_t guard = size_t(guardBytesFor(requests[number].widthStep));
                // One result is guard, record, guard, HeapReport, so the record ends one guard and
                // one report before the result does.
                return Bytes(run.results.begin() + long(at + guard),
                             run.results.begin() + long(at + size - sizeof(HeapReport)) -
                                 long(guard));
            }
            at += size;
        }
    }
    return Bytes();
}

// Splits one result into the record, the places where a guard byte changed, and the heap report.
// The sizes come from `request.bytes`, so the request must carry its bytes.
Converted takenApart(const Bytes& result, const Request& request) {
    Converted converted{false, Bytes(), {}, HeapReport{HeapFault::none, 0, 0, 0, 0, 0, 0}};
    // A result of any other size cannot be split reliably, so it counts as not present and the
    // remaining fields stay empty.
    if (result.size() != resultSize(request)) {
        return converted;
    }
    converted.present = true;
    const size_t guard = size_t(guardBytesFor(request.widthStep));
    const size_t recordSize = request.bytes.size() - 2 * guard;
    converted.record.assign(result.begin() + long(guard),
                            result.begin() + long(guard + recordSize));
    for (size_t at = 0; at < request.bytes.size(); ++at) {
        const bool outside = at < guard || at >= guard + recordSize;
        if (outside && result[at] != request.bytes[at]) {
            // Offsets count from the record's first byte. For the 4 x 2 picture, whose record is
            // 24 bytes, the byte just before it is -1 and the first one after it is 24.
            converted.wroteOutside.push_back(long(at) - long(guard));
        }
    }
    // Copied rather than read in place, because the report may start at an address not aligned for
    // its type.
    std::memcpy(&converted.report, &result[request.bytes.size()], sizeof converted.report);
    return converted;
}

std::string labelOfRequest(int number) {
    const std::vector<Request>& requests = checkRequests();
    if (number < 0 || size_t(number) >= requests.size()) {
        return "a picture the check never asked for";
    }
    switch (requests[size_t(number)].kind) {
    case photoPicture:
        return photoLabel();
    case shownCard:
        return std::to_string(testCardWidth) + " x " + std::to_string(testCardHeight) +
               ", the demo card";
    // Covers both kinds made from the table, the only ones whose `picture` is an index into it.
    default:
        return pictures[requests[size_t(number)].picture].label;
    }
}

// The kind decides first, because the card and the photo both carry picture 0, which is also the
// first small picture. They are numbered after the table instead: with 12 small pictures, the card
// is 12 and the photo 13.
int pictureOfRequest(const Request& request) {
    return request.kind == probedPicture || request.kind == pageEndPicture ? request.picture
           : request.kind == shownCard                                     ? smallPictures()
                                                                           : smallPictures() + 1;
}

// Reads the numbering of pictureOfRequest() backwards. `picture` must not be negative, since it
// indexes the table directly.
std::string labelOfPicture(int picture) {
    return picture < smallPictures()    ? pictures[picture].label
           : picture == smallPictures() ? labelOfRequest(int(cardRequestIndex()))
                                        : photoLabel();
}

std::string labelOf(const Request& request) {
    for (const Picture& picture : pictures) {
        // Compares the shape without the row step, so the first of several entries with one shape
        // gives the label. A shape not in the table gets a label made from its numbers.
        if (picture.width == request.width && picture.height == request.height &&
            picture.channels == request.channels) {
            return picture.label;
        }
    }
    return std::to_string(request.width) + " x " + std::to_string(request.height) + ", " +
           std::to_string(request.channels) + " channels";
}
