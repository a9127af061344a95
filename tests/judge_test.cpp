// The exercise's self-check, checked itself: it passes the real conversion, fails the shipped
// exercise with the right hints, and names the mistake in a few planted wrong mappings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/core_c.h>

#include "check_output.h"
#include "convertCvGl.h"
#include "harness.h"
#include "judge.h"
#include "large_pictures.h"
#include "wrong_rows.h"

// The last line: the verdict in the class check's words.
static std::string verdictLine(const std::string& output) {
    const size_t at = output.rfind("verdict: ");
    return at == std::string::npos ? "(no verdict in: " + output + ")"
                                   : output.substr(at, output.find('\n', at) - at);
}

// The lines of the pictures, without the hints under them, the note and the verdict.
static std::vector<std::string> pictureLines(const std::string& output) {
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(output)) {
        if (!line.empty() && line[0] != ' ' && line.rfind("note: ", 0) != 0 &&
            line.rfind("verdict: ", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(ExerciseCheck, PassesTheRealConversionOnEveryPicture) {
    int status = -1;
    const std::string output = checkOutput(convertCvGl, status);
    EXPECT_EQ(status, 0) << output;
    const std::vector<std::string> lines = pictureLines(output);
    EXPECT_EQ(lines.size(), size_t(checkedPictures())) << output;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.substr(line.size() - 4), ": ok") << line;
    }
    EXPECT_EQ(output.find("hint"), std::string::npos);
    EXPECT_EQ(verdictLine(output), "verdict: ok: all pictures right");
}

TEST(ExerciseCheck, FailsTheShippedExerciseOnEveryPictureSayingNothingMoved) {
    const CommandResult check = runCommand({CHECK_EXERCISE_PROGRAM});
    EXPECT_EQ(check.status, 1);
    const std::vector<std::string> lines = pictureLines(check.out);
    EXPECT_EQ(lines.size(), size_t(checkedPictures())) << check.out;
    for (const std::string& line : lines) {
        EXPECT_NE(line.find(": wrong at row 0, column 0, channel 0"), std::string::npos) << line;
    }
    EXPECT_NE(check.out.find("hint: nothing moved: the picture came back as it was."),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("4 x 2, three channels: wrong at row 0, column 0, channel 0 (blue): "
                             "expected "),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("from row 1, column 0, channel 2 (red); found "), std::string::npos)
        << check.out;
    // The smallest wrong picture as a table, which fits a terminal of 80 columns.
    EXPECT_NE(check.out.find("  Where each pixel of 1 x 6, one column came from (row,column; * "
                             "where wrong):\n"
                             "                col 0\n"
                             "  yours  row 0  0,0*\n"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("  right  row 0  5,0\n"), std::string::npos) << check.out;
    EXPECT_NE(
        check.out.find("  The channels of every pixel came from channels 0 1 2; right: 2 1 0"),
        std::string::npos)
        << check.out;
    for (const std::string& line : linesOf(check.out)) {
        if (line.rfind("verdict: ", 0) != 0 && line.rfind("    hint: ", 0) != 0 &&
            line.find(": wrong at ") == std::string::npos) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
}

// Planted mistakes, each a mapping a student might write: the byte at row i, column j,
// channel k takes the byte at fromRow(i), fromColumn(j), fromChannel(k).
using Map = int (*)(int index, int count);

static int mirrored(int index, int count) {
    return count - 1 - index;
}
static int kept(int index, int) {
    return index;
}
static int oneRowTooFar(int index, int count) {
    return std::max(0, count - 2 - index); // the top row would come from row -1
}
static int rotated(int index, int count) {
    return (index + 1) % count;
}

static void remap(IplImage* image, Map fromRow, Map fromColumn, Map fromChannel) {
    const int H = image->height, W = image->width, N = image->nChannels;
    std::vector<char> scratch(image->imageData, image->imageData + image->imageSize);
    for (int i = 0; i < H; ++i) {
        for (int j = 0; j < W; ++j) {
            for (int k = 0; k < N; ++k) {
                image->imageData[i * image->widthStep + j * N + k] =
                    scratch[fromRow(i, H) * image->widthStep + fromColumn(j, W) * N +
                            fromChannel(k, N)];
            }
        }
    }
}

static void columnsMirroredToo(IplImage* image) {
    remap(image, mirrored, mirrored, mirrored);
}
static void channelsKept(IplImage* image) {
    remap(image, mirrored, kept, kept);
}
static void offByOneRow(IplImage* image) {
    remap(image, oneRowTooFar, kept, mirrored);
}
static void channelsRotated(IplImage* image) {
    remap(image, mirrored, kept, rotated);
}
// Right, but it writes whole rows including their fill bytes: no pixel lives there.
static void fillBytesZeroed(IplImage* image) {
    convertCvGl(image);
    for (int i = 0; i < image->height; ++i) {
        const int rowBytes = image->width * image->nChannels;
        std::memset(image->imageData + i * image->widthStep + rowBytes, 0,
                    size_t(image->widthStep - rowBytes));
    }
}

// Columns in blocks of four on the pictures of few rows, every column on the taller ones: the
// demo card, 321 wide, comes out right though its last column is past its last whole block.
static void blocksOfFourWhereShort(IplImage* image) {
    if (image->height > 100) {
        convertCvGl(image);
        return;
    }
    const int W = image->width / 4 * 4;
    const int saved = image->width;
    image->width = W;
    convertCvGl(image); // the blocks' columns; the others stay
    image->width = saved;
}

struct Planted {
    const char* mistake;
    Conversion convert;
    const char* hint;
    const char* notHint;
};

static void PrintTo(const Planted& planted, std::ostream* out) {
    *out << planted.mistake;
}

class PlantedMistake : public testing::TestWithParam<Planted> {};

TEST_P(PlantedMistake, IsNamedInTheHint) {
    int status = -1;
    const std::string output = checkOutput(GetParam().convert, status);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find(GetParam().hint), std::string::npos) << output;
    EXPECT_EQ(output.find(GetParam().notHint), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, PlantedMistake,
    testing::Values(Planted{"columns mirrored too", columnsMirroredToo, "columns mirrored as well",
                            "rows not mirrored"},
                    Planted{"channels kept", channelsKept,
                            "hint: on pictures of more than one channel "
                            "(every other picture is right) the channels of "
                            "every pixel kept their order",
                            "rows not"},
                    Planted{"off by one row", offByOneRow, "off by one row", "rows not mirrored"},
                    Planted{"channels rotated", channelsRotated,
                            "hint: the pixels came with their channels in "
                            "the order 1, 2 and 0 where they must come 2, 1 "
                            "and 0; channel k must take channel nChannels - "
                            "1 - k",
                            "rows not"},
                    // Where the demo card shows the same part right, no
                    // hint says it is wrong on every picture.
                    Planted{"blocks of four where short", blocksOfFourWhereShort, "stayed where",
                            "the last W mod 4 columns of every row"}));

TEST(ExerciseCheck, PassesAConversionThatWritesTheFillBytesWithANote) {
    int status = -1;
    const std::string output = checkOutput(fillBytesZeroed, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("hint"), std::string::npos) << output;
    EXPECT_EQ(verdictLine(output),
              "verdict: ok: all pictures right; note: the fill bytes at the ends of the rows "
              "were written; no pixel lives there and glDrawPixels skips them");
}

// Each row kept in a buffer of strlen + 1 bytes, and its last pixel's bytes read from there:
// past the buffer's end wherever the row holds a 0 before them.
static void rowsKeptByTheirLength(IplImage* image) {
    const int H = image->height, N = image->nChannels, S = image->widthStep;
    const size_t rowBytes = size_t(image->width) * size_t(N);
    std::vector<char*> rows;
    for (int i = 0; i < H; ++i) {
        const char* row = image->imageData + i * S;
        const size_t length = strnlen(row, rowBytes);
        rows.push_back(static_cast<char*>(std::malloc(length + 1)));
        std::memcpy(rows.back(), row, length);
        rows.back()[length] = 0;
    }
    std::vector<char> copy(image->imageData, image->imageData + image->imageSize);
    for (int i = 0; i < H; ++i) {
        for (size_t b = 0; b < rowBytes; ++b) {
            const size_t from = b / size_t(N) * size_t(N) + size_t(N) - 1 - b % size_t(N);
            // The last byte read from the buffer, the others from the copy.
            image->imageData[i * S + long(b)] =
                b + 1 == rowBytes ? rows[size_t(H - 1 - i)][std::min(from, rowBytes - 1)]
                                  : copy[size_t((H - 1 - i) * S) + from];
        }
    }
    for (char* row : rows) {
        std::free(row);
    }
}

// Where a buffer read past is as long as a row up to its first 0 byte, the hint says so, with
// the row and the byte: what sets that buffer's size apart from the picture's sizes.
TEST(ExerciseCheck, TellsABufferAsLongAsARowUpToItsFirstZeroByte) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer takes the allocator's place and ends the run itself";
#endif
    int status = -1;
    const std::string output = checkOutput(rowsKeptByTheirLength, status);
    EXPECT_EQ(status, 1) << output;
    // The probes' first byte is 0: row 0's buffer holds the 0 alone.
    EXPECT_NE(output.find("reads past the end of a buffer of 1 byte that it allocated"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("1 byte is the length of row 0 of the picture that call was handed up "
                          "to its first 0 byte (byte 0 of the row), and one more for the 0, as "
                          "strlen + 1 gives"),
              std::string::npos)
        << output;
}

// A conversion that dies on the one-column picture, saying why on standard error first.
static void diesOnTheOneColumnPicture(IplImage* image) {
    if (image->width == 1) {
        std::fputs("first words\nconverting 1 x 6\n\n  Assertion `i < H' failed.\n", stderr);
        std::abort();
    }
    convertCvGl(image);
}

// After the crash, every other picture is still tried, each in a fresh process, and comes out
// right; the verdict stays crashed and says what the pictures it crashed on have in common.
TEST(ExerciseCheck, ACrashSaysWhichPictureItCameOnWhatTheProgramLastSaidAndHowTheOthersWent) {
    int status = -1;
    const std::string output = checkOutput(diesOnTheOneColumnPicture, status);
    EXPECT_EQ(status, 1);
    const std::string verdict = verdictLine(output);
    // The last lines the program wrote. An emulator such as qemu-user adds a line of its own
    // about the signal after them ("qemu: uncaught target signal 6"), which cuts off one more.
    EXPECT_EQ(verdict.rfind("verdict: crashed: SIGABRT while converting the picture 1 x 6, one "
                            "column: ",
                            0),
              0u)
        << output;
    EXPECT_NE(verdict.find("converting 1 x 6 / Assertion `i < H' failed."), std::string::npos)
        << output;
    EXPECT_NE(verdict.find("; crashes on pictures of one column; the others are right"),
              std::string::npos)
        << output;
    for (const std::string& line : pictureLines(output)) {
        const bool oneColumn = line.rfind("1 x 6, one column: ", 0) == 0;
        EXPECT_EQ(line.substr(line.find(": ") + 2), oneColumn ? "crashed: SIGABRT" : "ok") << line;
    }
}

// Whether `image`, of four channels, comes after the tenth call in this process: where the
// conversions below go wrong, each being right everywhere else.
static bool fourChannelsAfterTenCalls(const IplImage* image) {
    static int calls = 0;
    return ++calls > 10 && image->nChannels == 4;
}

// A conversion that never ends there.
static void hangsOnFourChannelsAfterTenCalls(IplImage* image) {
    if (fourChannelsAfterTenCalls(image)) {
        for (;;) {
            pause();
        }
    }
    convertCvGl(image);
}

// A run out of time is the run's, not the picture's: the picture it stopped on comes out right
// alone, but whether the pictures before it made it slow (as here) or only spent the run's time,
// nothing it hands back tells, so no cause is named. It waits, spending no processor time, so
// its run ends on the clock, and says that it was not computing.
TEST(ExerciseCheck, ARunOutOfTimeNamesNoPictureBeforeItAsTheCause) {
    int status = -1;
    const std::string output = checkOutput(hangsOnFourChannelsAfterTenCalls, status);
    EXPECT_EQ(status, 1);
    const std::string verdict = verdictLine(output);
    EXPECT_EQ(verdict.rfind("verdict: too slow: was still not done after 8 s, where it was "
                            "computing for less than 2 s of them, while converting the picture "
                            "5 x 3, four channels; ",
                            0),
              0u)
        << output;
    EXPECT_EQ(verdict.find("converted before"), std::string::npos) << output;
}

// Four threads that compute for ever on a picture of four channels, after ten calls.
static void computesOnFourThreadsAfterTenCalls(IplImage* image) {
    if (fourChannelsAfterTenCalls(image)) {
        std::vector<std::thread> threads;
        for (int started = 0; started < 4; ++started) {
            threads.emplace_back([] {
                for (volatile unsigned long spin = 0;; spin = spin + 1) {
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    convertCvGl(image);
}

// Closes every descriptor it has, those it hands its results back on among them, and waits.
static void closesItsDescriptorsAndWaitsAfterTenCalls(IplImage* image) {
    if (fourChannelsAfterTenCalls(image)) {
        for (int fd = 0; fd < 1024; ++fd) {
            close(fd);
        }
        for (;;) {
            pause();
        }
    }
    convertCvGl(image);
}

// Starts a process that writes a byte every 10 ms for ever, and waits.
static void writesForEverFromAChildAfterTenCalls(IplImage* image) {
    if (fourChannelsAfterTenCalls(image)) {
        if (fork() == 0) {
            for (;;) {
                if (write(STDERR_FILENO, ".", 1) < 0) {
                    _exit(1);
                }
                usleep(10000);
            }
        }
        for (;;) {
            pause();
        }
    }
    convertCvGl(image);
}

// A run's time is its processor time, all its threads' together, so four threads that compute
// end it within a quarter of its seconds on the clock; one that waits is ended on the clock,
// even where it has closed every way it had to hand anything back, or where a process it
// started keeps writing: both once left the check waiting for it for ever.
TEST(ExerciseCheck, EndsARunAtItsProcessorTimeOrOnTheClockWhereItWaits) {
    const struct {
        const char* name;
        Conversion convert;
        const char* how;
    } cases[] = {
        {"computes on four threads", computesOnFourThreadsAfterTenCalls,
         "took more than 2 s of processor time while converting the picture 5 x 3, four "
         "channels; "},
        {"closes its descriptors and waits", closesItsDescriptorsAndWaitsAfterTenCalls,
         "was still not done after 8 s, where it was computing for less than 2 s of them, while "
         "converting the picture 5 x 3, four channels; "},
        {"waits while a process it started writes", writesForEverFromAChildAfterTenCalls,
         "was still not done after 8 s, where it was computing for less than 2 s of them, while "
         "converting the picture 5 x 3, four channels"},
    };
    for (const auto& one : cases) {
        int status = -1;
        const std::string output = checkOutput(one.convert, status);
        EXPECT_EQ(status, 1) << one.name;
        EXPECT_EQ(verdictLine(output).rfind(std::string("verdict: too slow: ") + one.how, 0), 0u)
            << one.name << ":\n"
            << output;
    }
}

TEST(ExerciseCheck, ACrashKeepsTheLastThreeLinesAndAtMost300Characters) {
    const Request picture = checkRequests()[0];
    const struct {
        std::string errors, said;
    } cases[] = {
        {"", "SIGSEGV while converting the picture 4 x 2, three channels"},
        {"one\ntwo\nthree\nfour\n", "SIGSEGV while converting the picture 4 x 2, three "
                                    "channels: two / three / four"},
        {std::string(1000, 'x') + "\n", "SIGSEGV while converting the picture 4 x 2, three "
                                        "channels: ..." +
                                            std::string(297, 'x')},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(crashDetail("SIGSEGV", picture, one.errors), one.said);
    }
}

// Results of the wrong size, as a runner that lies might hand back: wrong, and read no further
// than they reach.
TEST(ExerciseCheck, TakesResultsOfTheWrongSizeForWrong) {
    const std::vector<Request> requests = checkRequests();
    // The last requests are the demo card's and the photo's: the last small picture's is before
    // them.
    for (size_t cut : {size_t(0), size_t(3), requests.size() - 3}) {
        std::vector<Bytes> results;
        for (const Request& request : requests) {
            results.push_back(request.bytes);
            results.back().resize(resultSize(request), 0); // and a report of no fault
        }
        results[cut].resize(results[cut].size() / 2);
        const Judgement judgement = judgeConversion(results);
        EXPECT_EQ(judgement.verdict, "wrong") << cut;
        EXPECT_NE(judgement.text.find("wrong: the conversion gave back a picture of another size"),
                  std::string::npos)
            << judgement.text;
    }
}

// The right conversion, but one byte of the photo's result one too high.
static const int photoRowOff = 2000, photoColumnOff = 5, photoChannelOff = 1;
static void oneByteOffOnThePhoto(IplImage* image) {
    convertCvGl(image);
    if (image->height >= 3000) {
        unsigned char* byte = reinterpret_cast<unsigned char*>(image->imageData) +
                              photoRowOff * image->widthStep + photoColumnOff * 3 + photoChannelOff;
        ++*byte;
    }
}

// A fault on the photo alone: its line names the byte, with what it should be, made here from
// the photo's own bytes as the judge's guard bytes and rows are, and what came out; the hint
// says that the small pictures are right.
TEST(ExerciseCheck, NamesTheFirstWrongByteOfThePhoto) {
    int status = -1;
    const std::string output = checkOutput(oneByteOffOnThePhoto, status);
    EXPECT_EQ(status, 1);
    const std::vector<Request> requests = checkRequests();
    const Request& photo = requests.back();
    ASSERT_EQ(photo.kind, photoPicture);
    const RequestHeader header = headerOf(photo);
    // Row i of the result is row H - 1 - i with its channels reversed.
    unsigned char given = 0;
    photoBytes(header,
               size_t(header.guard) +
                   size_t(photo.height - 1 - photoRowOff) * size_t(photo.widthStep) +
                   size_t(photoColumnOff) * 3 + size_t(2 - photoChannelOff),
               1, &given);
    const std::string expected = "4001 x 3000, a photo: wrong at row 2000, column 5, channel 1 "
                                 "(green): expected " +
                                 std::to_string(given) + "; found " +
                                 std::to_string((given + 1) % 256);
    EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
    EXPECT_NE(output.find("pictures this large"), std::string::npos) << output;
    for (const std::string& line : pictureLines(output)) {
        if (line.rfind("4001 x 3000", 0) != 0) {
            EXPECT_EQ(line.substr(line.size() - 4), ": ok") << line;
        }
    }
}

// The same fault, as the converting side hands it back: the hint says where on the photo the
// wrong byte is, and the table under the lines draws the rows and columns around it, the
// student's result above the right one, with no place a byte came from.
TEST(ExerciseCheck, LocatesAndDrawsTheWrongByteOfThePhotoFromWhatItsRunHandsBack) {
    int status = -1;
    const std::string output = checkOutput(oneByteOffOnThePhoto, status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("every small picture is right; on 4001 x 3000, a photo, 1 byte is "
                          "wrong, in row 2000: every byte of channel 1 (green) in column 5\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("  Around the first wrong pixel of 4001 x 3000, a photo (* where "
                          "wrong):\n"
                          "                 3       4       5       6       7       8       9     "
                          "  10\n"
                          "  yours row 1999 -       -       -       -       -       -       -     "
                          "  -\n"
                          "        row 2000 -       -       *       -       -       -       -     "
                          "  -\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("  (rows 1999 to 2004 and columns 3 to 10 of 3000 rows and 4001 "
                          "columns)\n"),
              std::string::npos)
        << output;
}

// The right conversion, and besides it one byte reached outside the picture: written past the
// photo's end, written before the demo card's start, or read right after the last byte of
// every picture.
static void writesPastThePhotosEnd(IplImage* image) {
    convertCvGl(image);
    if (image->height >= 3000) {
        reinterpret_cast<unsigned char*>(image->imageData)[image->imageSize + 5] = 7;
    }
}
static void writesFarPastThePhotosEnd(IplImage* image) {
    convertCvGl(image);
    if (image->height >= 3000) {
        reinterpret_cast<unsigned char*>(image->imageData)[image->imageSize + 60000] = 7;
    }
}
static void writesBeforeTheCardsStart(IplImage* image) {
    convertCvGl(image);
    if (image->width == 321) {
        image->imageData[-4] = 7;
    }
}
static void readsPastEveryPicturesEnd(IplImage* image) {
    convertCvGl(image);
    const volatile char* pixels = image->imageData;
    const char past = pixels[image->imageSize];
    (void)past;
}

// The right mapping, read from a copy of the picture in a buffer sized without the rows'
// padding, which the copy runs past.
static void copiesIntoABufferTooShort(IplImage* image) {
    const int H = image->height, W = image->width, N = image->nChannels;
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(size_t(W * N * H)));
    std::memcpy(copy, image->imageData, size_t(image->imageSize));
    unsigned char* pixels = reinterpret_cast<unsigned char*>(image->imageData);
    for (int i = 0; i < H; ++i) {
        for (int j = 0; j < W * N; ++j) {
            pixels[i * image->widthStep + j] =
                copy[(H - 1 - i) * image->widthStep + j / N * N + N - 1 - j % N];
        }
    }
    std::free(copy);
}

// A picture whose pixels all come out right is still drawn where it is wrong for what the
// conversion did beyond them: as it came out, its pixels right, with the cell past its edges
// that was written or read; on a large picture, the part of it around that cell.
TEST(ExerciseCheck, DrawsAPictureWrongOnlyBeyondItsPixelsWithTheCellReached) {
    const struct {
        const char* name;
        Conversion conversion;
        std::vector<std::string> drawn; // lines of the table under the lines, in order
        // Told by our allocator or the page after the picture, which AddressSanitizer's build
        // has not: it watches the memory itself.
        bool toldByOurHeap;
    } cases[] = {
        {"a byte written past the photo's end",
         writesPastThePhotosEnd,
         {"  Part of 4001 x 3000, a photo as it came out (* where wrong):\n",
          "                 3996    3997    3998    3999    4000    4001    4002    4003\n",
          "        row 2999 -       -       -       -       -       .       .       wrote*\n",
          "  right row 2994 -       -       -       -       -       .       .       .\n"},
         false},
        // Five rows past, in the photo's guard bytes: drawn beside the cell written, which
        // lies far past the last column of the last row.
        {"a byte written far past the photo's end",
         writesFarPastThePhotosEnd,
         {"  Part of 4001 x 3000, a photo as it came out (* where wrong):\n", "wrote*"},
         false},
        {"a byte written before the card's start",
         writesBeforeTheCardsStart,
         {"  Part of 321 x 241, the demo card as it came out (* where wrong):\n",
          "                 -2      -1      0       1       2       3       4       5\n",
          "  yours row 0    wrote*  .       -       -       -       -       -       -\n"},
         false},
        {"a byte read past every picture's end",
         readsPastEveryPicturesEnd,
         {"  Where each pixel of 4 x 2, three channels came from (row,column; * where wrong):\n",
          "  yours  row 0  1,0    1,1    1,2    1,3\n         row 1  0,0    0,1    0,2    0,3\n"
          "         row 2  read*  .      .      .\n",
          "  (\"read\": where the conversion first read past the picture; \".\": not written, "
          "outside it)\n"},
         true},
        // Its conversions stop at the damage, before the probes that map its bytes' places.
        {"a buffer of its own written past",
         copiesIntoABufferTooShort,
         {"  7 x 1, one row as it came out (* where wrong):\n",
          "  yours row 0    -       -       -       -       -       -       -\n",
          "  (\"-\" names no place: no map of where each byte came from was made for this "
          "picture)\n"},
         true},
    };
    for (const auto& planted : cases) {
#if defined(__SANITIZE_ADDRESS__)
        if (planted.toldByOurHeap) {
            continue;
        }
#endif
        int status = -1;
        const std::string output = checkOutput(planted.conversion, status);
        EXPECT_EQ(status, 1) << planted.name;
        size_t at = 0;
        for (const std::string& line : planted.drawn) {
            const size_t found = output.find(line, at);
            EXPECT_NE(found, std::string::npos) << planted.name << ": " << line << "\n" << output;
            at = found == std::string::npos ? at : found + line.size();
        }
        // No pixel is marked wrong: only the cell reached outside is.
        EXPECT_EQ(output.find("-*"), std::string::npos) << planted.name << "\n" << output;
    }
}

// The right conversion, but for the last row, left as it was, where the picture before was of
// another width: a width kept from the call before.
static void lastRowLeftAfterAnotherWidth(IplImage* image) {
    static int widthBefore = 0;
    const bool sameWidth = widthBefore == 0 || widthBefore == image->width;
    widthBefore = image->width;
    const int H = image->height, W = image->width, N = image->nChannels;
    const size_t bytes = size_t(H) * size_t(image->widthStep);
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(bytes));
    std::memcpy(copy, image->imageData, bytes);
    unsigned char* pixels = reinterpret_cast<unsigned char*>(image->imageData);
    for (int i = 0; i < (sameWidth ? H : H - 1); ++i) {
        for (int j = 0; j < W * N; ++j) {
            pixels[i * image->widthStep + j] =
                copy[(H - 1 - i) * image->widthStep + j / N * N + N - 1 - j % N];
        }
    }
    std::free(copy);
}

// A picture that comes out right converted alone and wrong after another is drawn as that call
// left it, by its colours: its cells name no place, which only the calls on it alone map.
TEST(ExerciseCheck, DrawsAPictureWrongAfterAnotherAsThatCallLeftIt) {
    int status = -1;
    const std::string output = checkOutput(lastRowLeftAfterAnotherWidth, status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(verdictLine(output).find("4 x 2, three channels: wrong when converted after 7 x 1"),
              std::string::npos)
        << output;
    // Row 0 is right; row 1, which the loop no longer reaches, is left as it was.
    EXPECT_NE(output.find("  4 x 2, three channels, converted after 7 x 1, one row (* where "
                          "wrong):\n"
                          "                 0       1       2       3\n"
                          "  yours row 0    -       -       -       -\n"
                          "        row 1    stayed* stayed* stayed* stayed*\n"),
              std::string::npos)
        << output;
}

// A row's wrong bytes are counted eight at a time: on rows of every length and of one, three
// and four channels, wrong in few bytes or many, in one value or several, the counts are those
// of a byte-by-byte look at the row.
TEST(ExerciseCheck, CountsARowsWrongBytesAsAByteByByteLookDoes) {
    cv::RNG numbers(7);
    for (int trial = 0; trial < 20000; ++trial) {
        const int channels = std::vector<int>{1, 3, 4}[size_t(numbers.uniform(0, 3))];
        const size_t rowBytes = size_t(numbers.uniform(1, 60) * channels);
        const int kind = numbers.uniform(0, 4);
        std::vector<unsigned char> right(rowBytes), before(rowBytes), found(rowBytes);
        for (size_t b = 0; b < rowBytes; ++b) {
            right[b] = (unsigned char)numbers.uniform(0, 4);
            before[b] = (unsigned char)numbers.uniform(0, 4);
            const int draw = numbers.uniform(0, 10);
            found[b] = kind == 0 || draw < 4 ? right[b]
                       : draw < 7            ? before[b]
                       : kind == 1           ? 0
                                             : (unsigned char)numbers.uniform(0, 4);
        }
        WrongInRow looked{-1, -1, 0, 0, 0, 1, 0, 0};
        for (size_t b = 0; b < rowBytes; ++b) {
            if (found[b] != right[b]) {
                looked.value = looked.count == 0 ? found[b] : looked.value;
                looked.first = looked.count == 0 ? int32_t(b) : looked.first;
                looked.last = int32_t(b);
                ++looked.count;
                looked.stayed += found[b] == before[b];
                looked.channels |= uint8_t(1u << (b % size_t(channels)));
                looked.oneValue &= uint8_t(found[b] == looked.value);
            }
        }
        looked.oneValue = looked.count == 0 ? 0 : looked.oneValue;
        const WrongInRow counted =
            wrongInRow(found.data(), right.data(), before.data(), rowBytes, channels);
        ASSERT_TRUE(counted == looked)
            << "trial " << trial << ", " << rowBytes << " bytes of " << channels
            << " channels: first " << counted.first << " / " << looked.first << ", count "
            << counted.count << " / " << looked.count << ", stayed " << counted.stayed << " / "
            << looked.stayed << ", channels " << int(counted.channels) << " / "
            << int(looked.channels) << ", one value " << int(counted.oneValue) << " / "
            << int(looked.oneValue);
    }
}

// Rows of a picture 10 pixels of 3 channels wide, and what each WrongInRow of them is where
// `wrongAt(row, byte)` says: 'r' right, 's' the byte it held before the call, '0' a 0, 'x'
// something else.
static std::vector<WrongInRow> rowsWrongAt(int height, char (*wrongAt)(int row, int byte)) {
    const int rowBytes = 30;
    std::vector<WrongInRow> rows;
    for (int row = 0; row < height; ++row) {
        Bytes right(rowBytes), before(rowBytes), found(rowBytes);
        for (int b = 0; b < rowBytes; ++b) {
            right[size_t(b)] = (unsigned char)(1 + row * 31 + b * 7);
            before[size_t(b)] = (unsigned char)(right[size_t(b)] ^ 0x55);
            const char kind = wrongAt(row, b);
            found[size_t(b)] = kind == 's'   ? before[size_t(b)]
                               : kind == '0' ? 0
                               : kind == 'x' ? (unsigned char)(right[size_t(b)] + 1 + row % 2)
                                             : right[size_t(b)];
        }
        rows.push_back(wrongInRow(found.data(), right.data(), before.data(), rowBytes, 3));
    }
    return rows;
}

// The words say where the wrong bytes lie in terms every wrong row shares, and what they hold
// where every one of them shows it; less where the rows differ.
TEST(ExerciseCheck, SaysWhereTheWrongBytesOfALargePictureLieRowByRow) {
    const struct {
        const char* shows;
        int height;
        char (*wrongAt)(int row, int byte);
        const char* words;
    } cases[] = {
        {"the last column kept", 10, [](int, int b) { return b >= 27 ? 's' : 'r'; },
         "30 bytes are wrong, in every row: every byte in the last column (column 9); each holds "
         "what the picture held there before the call"},
        {"green cleared in the bottom rows", 10,
         [](int row, int b) { return row >= 4 && b % 3 == 1 && b >= 6 && b < 18 ? '0' : 'r'; },
         "24 bytes are wrong, in rows 4 to 9: every byte of channel 1 (green) in columns 2 to 5; "
         "every one of them holds 0"},
        {"one byte", 10, [](int row, int b) { return row == 7 && b == 14 ? 'x' : 'r'; },
         "1 byte is wrong, in row 7: every byte of channel 2 (red) in column 4"},
        {"every row but the middle", 9,
         [](int row, int b) { return row != 4 && b < 3 ? 'x' : 'r'; },
         "24 bytes are wrong, in every row but row 4: every byte in the first column (column 0)"},
        {"the same two bytes of each row, apart", 10,
         [](int, int b) { return b == 0 || b == 12 ? 'x' : 'r'; },
         "20 bytes are wrong, in every row: 2 bytes of each row, in channel 0 (blue), between "
         "columns 0 and 4"},
        {"rows that differ", 12,
         [](int row, int b) {
             return (row == 3 && b >= 3 && b < 9) || (row == 8 && b >= 21 && b < 24) ? 's' : 'r';
         },
         "9 bytes are wrong, in rows 3 and 8: all of them between columns 1 and 7; each holds what "
         "the picture held there before the call"},
        {"some stayed, some not", 10,
         [](int row, int b) { return b < 3 ? (row < 6 ? 's' : 'x') : 'r'; },
         "30 bytes are wrong, in every row: every byte in the first column (column 0); 18 of them "
         "hold what the picture held there before the call"},
        {"every fifth row", 40, [](int row, int b) { return row % 5 == 0 && b == 29 ? 'x' : 'r'; },
         "8 bytes are wrong, in every fifth row from row 0 to row 35 (8 rows): every byte of "
         "channel 2 (red) in the last column (column 9)"},
        {"every second row", 3000, [](int row, int b) { return row % 2 == 1 && b < 6 ? 's' : 'r'; },
         "9000 bytes are wrong, in every second row from row 1 to row 2999 (1500 rows): every byte "
         "in columns 0 to 1; each holds what the picture held there before the call"},
        {"scattered rows", 40,
         [](int row, int b) { return (row % 5 == 0 || row == 12) && b == 29 ? 'x' : 'r'; },
         "9 bytes are wrong, in 9 of the 40 rows, from row 0 to row 35: every byte of channel 2 "
         "(red) in the last column (column 9)"},
        {"nothing", 10, [](int, int) { return 'r'; }, ""},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(wrongRowsWords(rowsWrongAt(one.height, one.wrongAt), 10, 3), one.words)
            << one.shows;
    }
}

namespace {
// What the photo's run hands back (runs.h) for a conversion right but for one byte, made here
// as the converting side makes it: the row hashes, the first wrong row, where each row's wrong
// bytes lie and the window around the first.
struct PhotoHandedBack {
    std::vector<uint64_t> onceHashes;
    int32_t wrongRow;
    Bytes rowFound;
    std::vector<WrongInRow> rows;
    WindowPlace place;
    Bytes window;
};
} // namespace

static const int offRow = 2000, offByte = 5 * 3 + 1;

static Bytes rightPhotoRow(const RequestHeader& header, int row) {
    const size_t rowBytes = size_t(header.width) * 3;
    Bytes given(rowBytes), right(rowBytes);
    photoBytes(header,
               size_t(header.guard) + size_t(header.height - 1 - row) * size_t(header.widthStep),
               rowBytes, given.data());
    for (size_t pixel = 0; pixel < rowBytes; pixel += 3) {
        for (size_t k = 0; k < 3; ++k) {
            right[pixel + k] = given[pixel + 2 - k];
        }
    }
    return right;
}

static PhotoHandedBack photoOneByteOff(const RequestHeader& header) {
    const size_t rowBytes = size_t(header.width) * 3;
    PhotoHandedBack made{{}, offRow, {}, {}, {}, {}};
    for (int row = 0; row < header.height; ++row) {
        Bytes found = rightPhotoRow(header, row);
        const Bytes right = found;
        if (row == offRow) {
            ++found[offByte];
            made.rowFound = found;
        }
        Bytes before(rowBytes);
        photoBytes(header, size_t(header.guard) + size_t(row) * size_t(header.widthStep), rowBytes,
                   before.data());
        made.onceHashes.push_back(rowHash(found.data(), rowBytes));
        made.rows.push_back(wrongInRow(found.data(), right.data(), before.data(), rowBytes, 3));
    }
    made.place = windowAround(offRow, offByte / 3, header.width, header.height);
    for (int r = 0; r < windowRows; ++r) {
        const int row = made.place.top + r;
        const Bytes bytes = row == offRow ? made.rowFound : rightPhotoRow(header, row);
        made.window.insert(made.window.end(), bytes.begin() + made.place.left * 3,
                           bytes.begin() + (made.place.left + windowColumns) * 3);
    }
    return made;
}

static Bytes handedBack(const RequestHeader& header, const PhotoHandedBack& made) {
    Bytes bytes(2 * size_t(header.guard));
    photoBytes(header, 0, size_t(header.guard), bytes.data());
    photoBytes(header, regionSize(header) - size_t(header.guard), size_t(header.guard),
               bytes.data() + header.guard);
    const auto add = [&bytes](const void* from, size_t size) {
        bytes.insert(bytes.end(), static_cast<const unsigned char*>(from),
                     static_cast<const unsigned char*>(from) + size);
    };
    const HeapReport none{HeapFault::none, 0, 0, 0, 0, 0, 0};
    const double seconds = 0.01;
    const std::vector<uint64_t> twice(made.onceHashes.size(), 0);
    add(&none, sizeof none);
    add(&seconds, sizeof seconds);
    add(&none, sizeof none);
    add(made.onceHashes.data(), made.onceHashes.size() * sizeof(uint64_t));
    add(twice.data(), twice.size() * sizeof(uint64_t));
    add(&made.wrongRow, sizeof made.wrongRow);
    add(made.rowFound.data(), made.rowFound.size());
    add(made.rows.data(), made.rows.size() * sizeof(WrongInRow));
    add(&made.place, sizeof made.place);
    add(made.window.data(), made.window.size());
    return bytes;
}

// The hashes decide the photo's line; what is handed back beside them says where its wrong
// bytes lie only where it fits them. Bytes made to disagree with them say nothing: the hint is
// that of the hashes alone, and only the first wrong row, handed back whole and hashed, is
// drawn.
TEST(ExerciseCheck, SaysWhereThePhotosWrongBytesLieOnlyWhereTheHashesAgree) {
    const Request& photo = checkRequests().back();
    ASSERT_EQ(photo.kind, photoPicture);
    const RequestHeader header = headerOf(photo);
    const PhotoHandedBack honest = photoOneByteOff(header);
    const struct {
        const char* made;
        void (*tampered)(PhotoHandedBack& made);
    } cases[] = {
        {"as handed back", [](PhotoHandedBack&) {}},
        {"a right row said wrong",
         [](PhotoHandedBack& made) { made.rows[10] = made.rows[offRow]; }},
        {"the wrong row said right",
         [](PhotoHandedBack& made) { made.rows[offRow] = WrongInRow{-1, -1, 0, 0, 0, 0, 0, 0}; }},
        {"more wrong bytes than the row sent shows",
         [](PhotoHandedBack& made) {
             made.rows[offRow].last += 30;
             made.rows[offRow].count = 2;
             made.rows[offRow].oneValue = 0;
         }},
        {"a window byte wrong where the rows say none is",
         [](PhotoHandedBack& made) { made.window[2] ^= 1; }},
        {"the window elsewhere", [](PhotoHandedBack& made) { made.place.left += 1; }},
        {"another first wrong row sent", [](PhotoHandedBack& made) { made.wrongRow = offRow + 1; }},
    };
    for (const auto& one : cases) {
        PhotoHandedBack made = honest;
        one.tampered(made);
        const Bytes bytes = handedBack(header, made);
        ASSERT_EQ(bytes.size(), resultSize(photo)) << one.made;
        std::string tooSlow;
        const PictureJudged judged =
            judgePhoto(LargeResults{"", "", bytes.data(), bytes.size(), 0.001}, true,
                       OutsideCause{false, 0}, tooSlow);
        const bool used = std::string(one.made) == "as handed back";
        EXPECT_FALSE(judged.right) << one.made;
        const std::string where = "; on 4001 x 3000, a photo, 1 byte is wrong, in row 2000: every "
                                  "byte of channel 1 (green) in column 5";
        EXPECT_EQ(judged.hint.find(where) != std::string::npos, used) << one.made << judged.hint;
        EXPECT_EQ(judged.hint.find(" bytes are wrong"), std::string::npos) << one.made;
        if (made.wrongRow == offRow) {
            EXPECT_NE(judged.line.find("wrong at row 2000, column 5, channel 1 (green)"),
                      std::string::npos)
                << one.made << judged.line;
            ASSERT_TRUE(judged.cutOut) << one.made;
            EXPECT_EQ(judged.around.top, used ? offRow - 1 : offRow) << one.made;
            EXPECT_EQ(judged.around.shape.height, used ? windowRows : 1) << one.made;
            EXPECT_EQ(judged.around.left, 3) << one.made;
        } else {
            // The row sent is not the first wrong one: the line names the row alone, and
            // nothing is drawn.
            EXPECT_NE(judged.line.find("wrong in row 2000"), std::string::npos)
                << one.made << judged.line;
            EXPECT_FALSE(judged.cutOut) << one.made;
        }
    }
}

// AddressSanitizer takes the allocator's place, and tells a read after free in words of its own.
#if !defined(__SANITIZE_ADDRESS__)
// Reads its copy of the picture after freeing it. On the small pictures the freed bytes are
// still there (but for the allocator's own words); a photo's copy is memory that is gone.
static void readsItsCopyAfterFreeingIt(IplImage* image) {
    const size_t bytes = size_t(image->height) * size_t(image->widthStep);
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(bytes));
    std::memcpy(copy, image->imageData, bytes);
    unsigned char* volatile freed = copy; // past the compiler's own warning
    std::free(copy);
    unsigned char* pixels = reinterpret_cast<unsigned char*>(image->imageData);
    const int H = image->height, W = image->width, N = image->nChannels;
    for (int i = 0; i < H; ++i) {
        for (int j = 0; j < W * N; ++j) {
            pixels[i * image->widthStep + j] =
                freed[(H - 1 - i) * image->widthStep + j / N * N + N - 1 - j % N];
        }
    }
}

// A block as large as a photo's copy, once freed, cannot be read, on the first call or the
// second, though the check keeps its pages for the next copy of the same size.
TEST(ExerciseCheck, ACopyReadAfterItIsFreedCrashesOnThePhoto) {
    int status = -1;
    const std::string output = checkOutput(readsItsCopyAfterFreeingIt, status);
    EXPECT_EQ(status, 1);
    bool photoSeen = false;
    for (const std::string& line : pictureLines(output)) {
        if (line.rfind("4001 x 3000, a photo: ", 0) == 0) {
            photoSeen = true;
            EXPECT_EQ(line, "4001 x 3000, a photo: crashed: SIGSEGV") << output;
        }
    }
    EXPECT_TRUE(photoSeen) << output;
}
#endif
