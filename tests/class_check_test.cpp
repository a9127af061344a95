// The class check, run as a teacher runs it: the real check_class on folders and archives of
// submissions, each compiled and run in the real sandbox. Hostile submissions are checked from
// outside: the canary's text in no output, no file made outside, no process left, no
// connection seen. The report is opened in headless Chromium and its pixels read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <regex>
#include <sched.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devtools.h"
#include "harness.h"
#include "hostile_submissions.h"
#include "html.h"
#include "outputs.h"
#include "sandbox.h"
#include "sentences.h"
#include "test_card.h"
#include "verdict_key.h"

namespace fs = std::filesystem;
using nlohmann::json;

// Under an emulator such as qemu-user no sandbox can be made (the class check says so), and the
// tests that need one are skipped; on any other machine they run, and a sandbox that cannot
// start fails them.
static void skipWhereAnEmulatorForbidsTheSandbox() {
    static const std::string why = emulatorForbidsUserNamespaces();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
}

// The verdicts that check_class keeps go into a cache folder of the test's own, never the
// user's: one for the whole test, and a fresh one for each checkClass() run unless it names one.
static void keepTheCacheApart() {
    setenv("XDG_CACHE_HOME", makeTree(cv::Mat()).root.c_str(), 1);
}

class ClassCheck : public testing::Test {
    void SetUp() override {
        skipWhereAnEmulatorForbidsTheSandbox();
        keepTheCacheApart();
    }
};
using ClassCheckReport = ClassCheck;

static std::string folderOfOwn() {
    return makeTree(cv::Mat()).root;
}

// check_class's standard output and error, and its exit status.
static CommandResult checkClass(const std::vector<std::string>& args,
                                const std::vector<std::string>& environment = {},
                                const std::vector<std::string>& startedWith = {}) {
    std::vector<std::string> argv = startedWith;
    argv.push_back("env");
    const bool cacheNamed =
        std::any_of(environment.begin(), environment.end(), [](const std::string& setting) {
            return setting.rfind("XDG_CACHE_HOME=", 0) == 0;
        });
    if (!cacheNamed) {
        argv.push_back("XDG_CACHE_HOME=" + makeTree(cv::Mat()).root);
    }
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.insert(argv.end(), {"sh", "-c", "exec \"$0\" \"$@\" 2>&1", CHECK_CLASS_PROGRAM});
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv);
}

// The line of the console's table that belongs to `student`: its verdict and reason.
static std::string verdictOf(const std::string& output, const std::string& student) {
    for (const std::string& line : linesOf(output)) {
        if (line.compare(0, student.size(), student) == 0 && line.size() > student.size() &&
            line[student.size()] == ' ') {
            const size_t start = line.find_first_not_of(' ', student.size());
            return line.substr(start);
        }
    }
    return "(no line for " + student + ")";
}

static std::string withMapping(const std::string& fromI, const std::string& fromK) {
    return exerciseWithMapping(readFile(SHIPPED_EXERCISE), fromI, fromK);
}

static const std::string rightExercise = withMapping("fromI = H - 1 - i;", "fromK = N - 1 - k;");

// ---------------------------------------------------------------------------------------------
// Right and wrong: the verdict that check_exercise gives the same file.

// What check_exercise says of a conversion, in the class check's words: its last line.
static std::string exerciseCheckVerdict(const std::string& program) {
    const CommandResult check = runCommand({program});
    const size_t at = check.out.rfind("verdict: ");
    if (at == std::string::npos) {
        return "(no verdict in: " + check.out + ")";
    }
    const size_t start = at + std::string("verdict: ").size();
    return check.out.substr(start, check.out.find('\n', start) - start);
}

TEST_F(ClassCheck, GivesEachFileTheVerdictThatTheExerciseCheckGivesIt) {
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions);
    // "right_but_warns" is right, with a line that the compiler warns about.
    const std::vector<std::string> planted = {
        "right",       "right_but_warns", "rows_only",        "channels_only",
        "columns_too", "off_by_one_row",  "height_from_width"};
    for (const std::string& name : planted) {
        fs::copy_file(std::string(PLANTED_DIR) + "/" + name + "/convertCvGl.cpp",
                      submissions + "/" + name + ".cpp");
    }
    fs::copy_file(SHIPPED_EXERCISE, submissions + "/shipped.cpp");

    const CommandResult run = checkClass({submissions, "--out", root + "/out"});
    ASSERT_EQ(run.status, 0) << run.out;
    for (const std::string& name : planted) {
        EXPECT_EQ(verdictOf(run.out, name),
                  exerciseCheckVerdict(std::string(CHECK_EXERCISE_PLANTED) + name))
            << name;
    }
    EXPECT_EQ(verdictOf(run.out, "shipped"), exerciseCheckVerdict(CHECK_EXERCISE_PROGRAM));
    EXPECT_EQ(verdictOf(run.out, "right"), "ok: all pictures right");
    EXPECT_EQ(verdictOf(run.out, "right_but_warns"), "ok: all pictures right");
    EXPECT_NE(verdictOf(run.out, "shipped").find("hint: nothing moved"), std::string::npos);
    EXPECT_NE(verdictOf(run.out, "off_by_one_row").find("off by one row"), std::string::npos);
    EXPECT_NE(verdictOf(run.out, "columns_too").find("columns mirrored as well"),
              std::string::npos);
    EXPECT_NE(run.out.find("8 students: 2 ok, 6 wrong"), std::string::npos) << run.out;

    EXPECT_NE(run.out.find("checked 8 of 8 ("), std::string::npos) << "plain progress lines";

    const std::string csv = readFile(root + "/out/results.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n') + 1),
              "student,verdict,pictures_right,pictures,detail,name,id,mistake,kind\r\n");
    EXPECT_NE(
        csv.find("\"right\",\"ok\",14,14,\"all pictures right\",\"right\",\"\",\"\",\"\"\r\n"),
        std::string::npos)
        << csv;
    // The last columns name the mistake and its kind, for a teacher to sort by.
    EXPECT_NE(csv.find(",\"shipped\",\"\",\"nothing moved\",\"rows\"\r\n"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",\"columns_too\",\"\",\"columns mirrored as well\",\"columns\"\r\n"),
              std::string::npos)
        << csv;

    // The report opens with each mistake, how many made it, and links to their rows.
    const std::string report = readFile(root + "/out/report.html");
    const size_t summary = report.find("<h2>What went wrong</h2>");
    ASSERT_NE(summary, std::string::npos);
    const std::string shippedRow =
        "<tr><td class=\"hint\">nothing moved</td><td>1</td><td><a href=\"#student-";
    const size_t shipped = report.find(shippedRow, summary);
    ASSERT_NE(shipped, std::string::npos) << report.substr(summary, 2000);
    const std::string anchor = report.substr(shipped + shippedRow.size() - 8,
                                             report.find('"', shipped + shippedRow.size()) -
                                                 (shipped + shippedRow.size() - 8));
    EXPECT_NE(report.find("<tr id=\"" + anchor + "\"><td>shipped</td>"), std::string::npos)
        << anchor;
    EXPECT_EQ(report.find("<td>ok</td>", summary), std::string::npos) << "only mistakes counted";
}

// The kit the build made beside check_class is used only where its key is this build's; anywhere
// else one is made for the run, which says so, and judges alike.
TEST_F(ClassCheck, UsesTheBuildsKitOnlyWhereItsKeyIsThisBuilds) {
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions);
    fs::copy_file(SHIPPED_EXERCISE, submissions + "/shipped.cpp");
    fs::copy_file(std::string(ATTEMPTS_DIR) + "/right_two_pointers.cpp",
                  submissions + "/right.cpp");
    fs::copy_file(std::string(ATTEMPTS_DIR) + "/last_row_never_written.cpp",
                  submissions + "/last_row.cpp");
    const auto verdicts = [&](const std::string& output) {
        return verdictOf(output, "shipped") + "\n" + verdictOf(output, "right") + "\n" +
               verdictOf(output, "last_row");
    };
    const CommandResult built = checkClass({submissions, "--out", root + "/built"});
    ASSERT_EQ(built.status, 0) << built.out;
    EXPECT_EQ(built.out.find("The kit beside"), std::string::npos) << built.out;
    EXPECT_EQ(verdictOf(built.out, "right"), "ok: all pictures right");

    // A copy of check_class with no kit beside it, then with one whose key is not this build's.
    fs::create_directories(root + "/bin");
    fs::copy_file(CHECK_CLASS_PROGRAM, root + "/bin/check_class");
    const std::string copy = root + "/bin/check_class";
    const CommandResult alone = runCommand({"sh", "-c", "exec \"$0\" \"$@\" 2>&1", copy,
                                            submissions, "--out", root + "/a", "--no-cache"});
    ASSERT_EQ(alone.status, 0) << alone.out;
    EXPECT_NE(alone.out.find("The kit beside this program (" + root +
                             "/bin/kit) is missing: making one for this run."),
              std::string::npos)
        << alone.out;
    EXPECT_EQ(verdicts(alone.out), verdicts(built.out));

    fs::copy(fs::path(CHECK_CLASS_PROGRAM).parent_path() / "kit", root + "/bin/kit");
    writeFile(root + "/bin/kit/key", "0123456789abcdef\n");
    const CommandResult stale = runCommand({"sh", "-c", "exec \"$0\" \"$@\" 2>&1", copy,
                                            submissions, "--out", root + "/s", "--no-cache"});
    ASSERT_EQ(stale.status, 0) << stale.out;
    EXPECT_NE(stale.out.find("/bin/kit) was made for another compiler, other flags or headers: "
                             "making one for this run."),
              std::string::npos)
        << stale.out;
    EXPECT_EQ(verdicts(stale.out), verdicts(built.out));
}

// The ways the sandbox may isolate a run: bubblewrap, as on this machine; and, where no user
// namespace can be made (as in a grading platform's container), a user of the run's own,
// with Landlock and without it (as under a seccomp profile that refuses it). The last two are
// brought about for real, by without_user_namespaces; they need root, as the way does.
enum class Isolation { bubblewrap, ownUser, ownUserWithoutLandlock };

struct IsolatedBy {
    Isolation isolation;
    const char* name;
    const char* says; // in check_class's first line
};

static const IsolatedBy isolations[] = {
    {Isolation::bubblewrap, "bubblewrap", "Isolation: bubblewrap, "},
    {Isolation::ownUser, "own_user",
     "Isolation: bubblewrap cannot start here (no user namespaces, or not installed): "},
    {Isolation::ownUserWithoutLandlock, "own_user_without_landlock", "; no Landlock here "},
};

static void PrintTo(const IsolatedBy& by, std::ostream* out) {
    *out << by.name;
}

// What runs check_class in that state.
static std::vector<std::string> startedWith(Isolation isolation) {
    switch (isolation) {
    case Isolation::ownUser:
        return {WITHOUT_USER_NAMESPACES};
    case Isolation::ownUserWithoutLandlock:
        return {WITHOUT_USER_NAMESPACES, "--no-landlock"};
    default:
        return {};
    }
}

class ClassCheckIsolated : public testing::TestWithParam<IsolatedBy> {
    void SetUp() override {
        skipWhereAnEmulatorForbidsTheSandbox();
        if (GetParam().isolation != Isolation::bubblewrap && geteuid() != 0) {
            GTEST_SKIP() << "a run as a user of its own needs root";
        }
    }
};

// Attempts as students write them (attempts/), each with the verdict and the words it deserves,
// and the kind of mistake the class's summary counts it under. The whole reason is given for
// those that are right.
struct Attempt {
    const char* name;
    const char* verdict;
    const char* words;
    const char* kind;
};

static const Attempt attempts[] = {
    {"right_memcpy_rows", "ok",
     "all pictures right; note: the fill bytes at the ends of the rows moved with them; no pixel "
     "lives there and glDrawPixels skips them",
     ""},
    {"right_zeroes_fill", "ok",
     "all pictures right; note: the fill bytes at the ends of the rows were written; no pixel "
     "lives there and glDrawPixels skips them",
     ""},
    {"right_two_pointers", "ok", "all pictures right", ""},
    {"right_vector_copy", "ok", "all pictures right", ""},
    {"right_cv_flip", "ok", "all pictures right", ""},
    {"right_never_frees", "ok", "all pictures right", ""},
    {"widthstep_ignored", "wrong", "1 x 6, one column: wrong at row 0, column 0, channel 0 (blue)",
     "rows"},
    {"widthstep_ignored", "wrong",
     "; hint: widthStep ignored: the rows were taken as width * "
     "nChannels bytes one straight after the other",
     "rows"},
    {"widthstep_ignored_rows", "wrong", "; hint: widthStep ignored: ", "rows"},
    // The row length worked out as a multiple of 4: right on every picture whose rows are
    // padded just so, wrong where they are padded further (an align of 8, a ROI's rows).
    {"row_bytes_rounded_to_four", "wrong",
     "3 x 3, rows padded to 16 bytes (align 8): wrong at row 0, column 0, channel 0 (blue): "
     "expected 0, from row 2, column 0, channel 2 (red); found 165, from the fill bytes at the end "
     "of row 1; hint: the row length was worked out as width * nChannels rounded up to a multiple "
     "of 4, but each row starts widthStep bytes after the one before it, which may be further: an "
     "align of 8 pads the rows more, and the rows of a ROI are the rows of the larger picture; "
     "take the row length from widthStep",
     "rows"},
    {"padded_row_length_by_hand", "wrong",
     "; hint: the row length was worked out as width * nChannels rounded up to a multiple of 4, "
     "but each row starts widthStep bytes after the one before it",
     "rows"},
    {"in_place", "wrong",
     "; hint: converted in place without a copy: the loop reads bytes that "
     "it has already overwritten; read every byte from the copy",
     "other"},
    {"in_place_channels", "wrong", "; hint: converted in place without a copy: ", "other"},
    {"swaps_every_pair_twice", "wrong",
     "; hint: nothing moved: the picture came back as it was. Row i must take row H - 1 - i, and "
     "channel k channel nChannels - 1 - k; a loop that exchanges the rows in pairs must stop "
     "halfway (i < H / 2), or it exchanges every pair twice",
     "rows"},
    {"three_channels_2_minus_k", "wrong", "5 x 3, one channel: wrong at ", "channels"},
    {"three_channels_2_minus_k", "wrong",
     "; hint: three channels assumed (2 - k, or j * 3) where "
     "the picture has one or four: take the number of "
     "channels from nChannels",
     "channels"},
    // Its copy, a std::vector, is read past its size where a pixel has one channel: the C++
    // library's own check ends it there, said in a student's words, and the other pictures are
    // still tried: the first wrong one among them is told with its hint.
    {"three_channels_j_times_3", "crashed",
     "SIGABRT while converting the picture 5 x 3, one channel: it indexes a std::vector past its "
     "size; crashes on pictures of one channel; of the others, the first wrong is 5 x 3, four "
     "channels: wrong at row 0",
     "crashed"},
    {"three_channels_j_times_3", "crashed",
     "; hint: three channels assumed (2 - k, or j * 3) where the picture has one or four",
     "crashed"},
    {"three_channel_pixels_vector", "crashed",
     "SIGABRT while converting the picture 5 x 3, one channel: it indexes a std::vector past its "
     "size; crashes on pictures of one channel; of the others, the first wrong is 5 x 3, four "
     "channels: wrong at row 0, column 0, channel 0: expected 73, from row 2, column 0, channel "
     "3; found 73, from row 2, column 1, channel 0; hint: off by one row",
     "crashed"},
#if _GLIBCXX_RELEASE >= 11
    {"std_array_copy_middle_left", "crashed",
     "SIGABRT while converting the picture 101 x 17, rows padded to 304 bytes: it indexes a "
     "std::array past its size; crashes on pictures of more than 4096 bytes; of the others, the "
     "first wrong is 7 x 1, one row: wrong at row 0",
     "crashed"},
#else
    // The C++ library of GCC 10 (Debian 11's) checks no index of a std::array: the copy runs
    // on past it until it reaches memory that is not there.
    {"std_array_copy_middle_left", "crashed",
     "SIGSEGV while converting the picture 1367 x 9, rows of 4101 bytes padded to 4104; crashes "
     "on pictures wider than 255 pixels; of the others, the first wrong is 7 x 1, one row: wrong "
     "at row 0",
     "crashed"},
#endif
    {"std_array_copy_middle_left", "crashed",
     "; hint: on pictures of odd height, but for 5 x 3, one channel (every other picture is "
     "right), the middle row stayed where it was, and every other row is right: the middle row "
     "pairs with itself, and must be converted too",
     "crashed"},
    {"three_channels_rgb", "wrong", "; hint: three channels assumed ", "channels"},
    // Mistakes that no model matches, told from where the bytes came from.
    {"swap_ranges_past_half", "wrong",
     "; hint: on pictures of even height (every other picture is right) the middle two rows were "
     "not mirrored, and every other row is right: a loop over pairs of rows must stop at i < H / "
     "2",
     "rows"},
    // Pairs of rows left out, or done twice, where threads share them: which rows differs from
    // picture to picture, and the hint names them on each.
    {"pairs_shared_by_threads_left_out", "wrong",
     "; hint: the rows near the middle (all the rows of 4 x 2, three channels; all the rows of 7 "
     "x 1, one row; rows 2 and 3 of 1 x 6, one column; row 8 of 101 x 17, rows padded to 304 "
     "bytes; row 4 of 1367 x 9, rows of 4101 bytes padded to 4104) stayed where they were, and "
     "every other row is right: every pair of rows i and H - 1 - i with i < H / 2 must be "
     "exchanged exactly once",
     "rows"},
    {"pairs_async_overlap", "wrong",
     "; hint: on pictures of more than one channel (every other picture is right) some pairs of "
     "rows i and H - 1 - i (all the rows of 4 x 2, three channels; all the rows of 7 x 1, one "
     "row; rows 1 and 4 of 1 x 6, one column; row 1 of 5 x 3, rows padded to 16 bytes; rows 1 "
     "and 2 of 75 x 4, rows padded to 228 bytes; row 1 of 5 x 3, four channels; row 1 of 3 x 3, "
     "rows padded to 16 bytes (align 8); rows 1 and 2 of 5 x 4, rows of a 16 x 6 picture (a ROI, "
     "48 bytes apart); rows 4 and 12 of 101 x 17, rows padded to 304 bytes; rows 5 and 14 of 24 "
     "x 20, rows of 72 bytes, not padded; rows 2 and 6 of 1367 x 9, rows of 4101 bytes padded to "
     "4104) stayed where they were, and every other row is right",
     "rows"},
    // Blocks of H / 2 / 4 pairs for four threads: the pairs the division leaves over stay, and
    // the taller pictures show which.
    {"four_threads_row_blocks", "wrong",
     "; hint: some pairs of rows i and H - 1 - i (all the rows of 4 x 2, three channels; all the "
     "rows of 7 x 1, one row;",
     "rows"},
    {"four_threads_row_blocks", "wrong",
     "; row 8 of 101 x 17, rows padded to 304 bytes; rows 8 to 11 of 24 x 20, rows of 72 bytes, "
     "not padded; row 4 of 1367 x 9, rows of 4101 bytes padded to 4104) stayed where they were, "
     "and every other row is right",
     "rows"},
    // Nothing done where the rows are padded: the pictures that share it, and that the others
    // are right; where one of them is right too, it is named.
    {"nothing_on_padded_rows", "wrong",
     "7 x 1, one row: wrong at row 0, column 0, channel 0 (blue): expected 182, from row 0, "
     "column 0, channel 2 (red); found 98, from row 0, column 0, channel 0 (blue); hint: on "
     "pictures with padded rows (every other picture is right) every pixel stayed where it was; "
     "row i must take row H - 1 - i, and channel k channel nChannels - 1 - k",
     "rows"},
    {"continuous_mat_only", "wrong",
     "; hint: on pictures with padded rows, but for 7 x 1, one row (every other picture is "
     "right), every pixel stayed where it was; row i must take row H - 1 - i",
     "rows"},
    // A row's length given as sizeof of a pointer: 8 bytes on every picture.
    // Rows exchanged in their first 8 bytes, before or after the channels are reversed: a
    // model of the exchange, 8 bytes from each row's start however short the row, gives every
    // byte of every picture.
    {"memcpy_sizeof_row_pointer", "wrong",
     "; hint: the rows were exchanged in their first 8 bytes only, from the start of each row "
     "however long the row is, and the channels of every pixel reversed: 8 is the size of a "
     "pointer",
     "rows"},
    {"first_eight_bytes_moved", "wrong",
     "4 x 2, three channels: wrong at row 0, column 2, channel 2 (red): expected 161, from row 1, "
     "column 2, channel 0 (blue); found 42, from row 0, column 2, channel 0 (blue); hint: the rows "
     "were exchanged in their first 8 bytes only, from the start of each row however long the row "
     "is, and the channels of every pixel reversed: 8 is the size of a pointer, which sizeof gives "
     "for a pointer to the row whatever the row holds, and a row holds width * nChannels bytes; "
     "give that length to the copy or the exchange of a row (std::swap_ranges, memcpy, or the "
     "loop over its bytes)",
     "rows"},
    {"rows_swapped_as_long_long", "wrong",
     "; hint: the rows were exchanged in their first 8 bytes only, from the start of each row "
     "however long the row is",
     "rows"},
    // The whole buffer reversed, then each row's pixels: right where the rows have no padding,
    // and every byte shifted by the padding where they have.
    {"whole_buffer_reversed", "wrong",
     "7 x 1, one row: wrong at row 0, column 0, channel 0 (blue): expected 182, from row 0, "
     "column 0, channel 2 (red); found 184, from row 0, column 1, channel 2 (red); hint: every "
     "pixel byte came from the byte p bytes after the one it should come from, p the padding at "
     "the end of each row (widthStep - width * nChannels: 3 on 7 x 1, one row; 1 on 1 x 6, one "
     "column; 1 on 5 x 3, rows padded to 16 bytes; 3 on 75 x 4, rows padded to 228 bytes; 3 on 5 "
     "x 3, one channel; 7 on 3 x 3, rows padded to 16 bytes (align 8); 33 on 5 x 4, rows of a 16 "
     "x 6 picture (a ROI, 48 bytes apart); 1 on 101 x 17, rows padded to 304 bytes; 3 on 1367 x "
     "9, rows of 4101 bytes padded to 4104), and every picture without padded rows is right",
     "rows"},
    {"bytes_taken_from_the_end", "wrong",
     "; hint: every pixel byte came from the byte p bytes after the one it should come from, p "
     "the padding at the end of each row (widthStep - width * nChannels: 3 on 7 x 1, one row;",
     "rows"},
    // Pixels converted four at a time: the last W mod 4 columns of every picture stay.
    {"four_pixels_at_a_time", "wrong",
     "7 x 1, one row: wrong at row 0, column 4, channel 0 (blue): expected 189, from row 0, column "
     "4, channel 2 (red); found 79, from row 0, column 4, channel 0 (blue); hint: the last W mod 4 "
     "columns of every row (columns 4 to 6 of 7 x 1, one row; column 0 of 1 x 6, one column; "
     "column 4 of 5 x 3, rows padded to 16 bytes; columns 72 to 74 of 75 x 4, rows padded to 228 "
     "bytes; column 4 of 5 x 3, one channel; column 4 of 5 x 3, four channels; columns 0 to 2 of "
     "3 x 3, rows padded to 16 bytes (align 8); column 4 of 5 x 4, rows of a 16 x 6 picture (a "
     "ROI, 48 bytes apart); column 100 of 101 x 17, rows padded to 304 bytes; columns 1364 to "
     "1366 of 1367 x 9, rows of 4101 bytes padded to 4104) stayed where they were, and every "
     "other column is right: every pixel must be converted, these too",
     "columns"},
    // Blocks of 8 columns, or the column loop one short: the words name the columns of each
    // picture, and the pictures a width of a whole number of blocks keeps right.
    {"columns_in_blocks_of_eight", "wrong",
     "; hint: the last W mod 8 columns of every row (columns 0 to 3 of 4 x 2, three channels; "
     "columns 0 to 6 of 7 x 1, one row;",
     "columns"},
    {"columns_in_blocks_of_eight", "wrong",
     "columns 96 to 100 of 101 x 17, rows padded to 304 bytes; columns 1360 to 1366 of 1367 x 9, "
     "rows of 4101 bytes padded to 4104) stayed where they were, and every other column is right",
     "columns"},
    {"column_loop_to_w_minus_one", "wrong",
     "4 x 2, three channels: wrong at row 0, column 3, channel 0 (blue): expected 72, from row 1, "
     "column 3, channel 2 (red); found 32, from row 0, column 3, channel 0 (blue); hint: the last "
     "column stayed where it was, and every other column is right: the column loop stops one "
     "pixel early; it must run to j < W",
     "columns"},
    // Rows shared out by H / 4, among threads or in unrolled blocks: the last H mod 4 rows of
    // each picture stay, named once, and the pictures of a multiple of 4 rows are right.
    {"threads_rows_by_division", "wrong",
     "; hint: the last H mod 4 rows of every picture (rows 0 and 1 of 4 x 2, three channels; row "
     "0 of 7 x 1, one row; rows 4 and 5 of 1 x 6, one column; rows 0 to 2 of 5 x 3, rows padded "
     "to 16 bytes;",
     "rows"},
    {"rows_in_blocks_of_four", "wrong",
     "; row 16 of 101 x 17, rows padded to 304 bytes; row 8 of 1367 x 9, rows of 4101 bytes "
     "padded to 4104) stayed where they were, and every other row is right: every pixel must be "
     "converted, these too",
     "rows"},
    // A 0 written on the last pixel byte of each row, by a step meant for the padding: on the
    // pictures with padding alone where the step runs only there.
    {"padding_cleared_one_byte_early", "wrong",
     "; hint: on pictures with padded rows (every other picture is right) the last pixel byte of "
     "every row (channel N - 1 of column W - 1) came out as 0 whatever the picture held, a value "
     "of the conversion's own, and every other byte is right",
     "rows"},
    {"padding_memset_from_last_pixel", "wrong",
     "4 x 2, three channels: wrong at row 0, column 3, channel 2 (red): expected 210, from row 1, "
     "column 3, channel 0 (blue); found 0, from no byte of the picture: 0 whatever the picture "
     "held, a value of the conversion's own; hint: the last pixel byte of every row (channel N - "
     "1 of column W - 1) came out as 0 whatever the picture held",
     "rows"},
    // Three channels on a picture of four, told channel by channel.
    {"channel_loop_stops_at_three", "wrong",
     "5 x 3, four channels: wrong at row 0, column 0, channel 0: expected 73, from row 2, column "
     "0, channel 3; found 128, from row 2, column 0, channel 2; hint: on pictures of four "
     "channels (every other picture is right) channel 3 of every pixel stayed where it was, and "
     "channels 0 to 2 of every pixel came from channels 2, 1 and 0 of the right pixel",
     "channels"},
    {"columns_in_blocks_of_four", "wrong",
     "; hint: the last W mod 4 columns of every row (columns 4 to 6 of 7 x 1, one row;", "columns"},
    // The middle channel written 0 where the pixel has three, and one and four channels right:
    // no exchange of a channel with itself, which would make the one channel 0 as well.
    {"green_cleared_by_mistake", "wrong",
     "4 x 2, three channels: wrong at row 0, column 0, channel 1 (green): expected 146, from row "
     "1, column 0, channel 1 (green); found 0, from no byte of the picture: 0 whatever the "
     "picture held, a value of the conversion's own; hint: channel 1 of every pixel of three "
     "channels came out as 0 whatever the picture held, a value of the conversion's own, and "
     "every other byte is right: row i must take row H - 1 - i, and channel k channel nChannels - "
     "1 - k",
     "channels"},
    {"pixel_struct_without_green", "wrong",
     "; hint: channel 1 of every pixel of three channels came out as 0 whatever the picture "
     "held",
     "channels"},
    // A buffer sized by a C string's length, and the whole picture copied as one.
    {"row_copied_by_strlen", "wrong",
     "4 x 2, three channels: wrong: the same picture with other bytes, 0 among them, comes out "
     "otherwise; hint: every byte that came out wrong lies after a 0 byte of its row in the "
     "picture it was handed, and every other byte is right: the rows were copied as a C string",
     "rows"},
    {"picture_copied_with_strncpy", "wrong",
     "4 x 2, three channels: wrong: the same picture with other bytes, 0 among them, comes out "
     "otherwise; hint: every byte that came out wrong lies after a 0 byte of the picture in the "
     "picture it was handed, and every other byte is right: the picture was copied as a C string",
     "rows"},
    {"row_written_sizeof_line", "wrong",
     "; hint: only the first 8 bytes of each row were written: the 8 of the 24 pixel bytes at "
     "byte 8 or later of their row stayed where they were, and every other byte is right: 8 is "
     "the size of a pointer",
     "rows"},
    // Rows rotated by half the height: the shift on each picture.
    {"rows_rotated_by_half", "wrong",
     "1 x 6, one column: wrong at row 0, column 0, channel 0 (blue): expected 152, from row 5, "
     "column 0, channel 2 (red); found 127, from row 3, column 0, channel 2 (red); hint: the rows "
     "were rotated, not mirrored: row i took row (i + 3) mod 6, the row half the picture further "
     "on, wrapping round, with its columns and channels right; row i must take row H - 1 - i",
     "rows"},
    {"std_rotate_rows", "wrong",
     "; hint: the rows were rotated, not mirrored: row i took row (i + 3) mod 6", "rows"},
    // Rows copied as C strings: the bytes' values decide, not the calls before.
    {"rows_copied_with_strncpy", "wrong",
     "4 x 2, three channels: wrong: the same picture with other bytes, 0 among them, comes out "
     "otherwise; hint: every byte that came out wrong lies after a 0 byte of its row in the "
     "picture it was handed, and every other byte is right: the rows were copied as a C string",
     "rows"},
    {"row_as_std_string", "wrong",
     "; hint: every byte that came out wrong lies after a 0 byte of its row in the picture it was "
     "handed",
     "rows"},
    // Memory that nothing wrote, filled by the check's allocator with a byte of its own.
    {"scratch_pairs_middle_unwritten", "wrong",
     "7 x 1, one row: wrong at row 0, column 0, channel 0 (blue): expected 182, from row 0, "
     "column 0, channel 2 (red); found 190, from memory that nothing wrote; hint: on pictures of "
     "odd height (every other picture is right) the middle row was read from memory that nothing "
     "wrote, and every other row is right: the middle row pairs with itself, and must be "
     "converted too",
     "rows"},
    {"malloc_result_middle_unwritten", "wrong",
     "; hint: on pictures of odd height (every other picture is right) the middle row was read "
     "from memory that nothing wrote",
     "rows"},
    // A value that no picture holds, which the code wrote: never said to come from outside.
    {"xor_swap_channels", "wrong",
     "4 x 2, three channels: wrong at row 0, column 0, channel 1 (green): expected 146, from row "
     "1, column 0, channel 1 (green); found 0, from no byte of the picture: 0 whatever the "
     "picture held, a value of the conversion's own; hint: channel 1 of every pixel, the one "
     "that pairs with itself (k = nChannels - 1 - k), came out as 0",
     "channels"},
    {"add_subtract_swap", "wrong",
     "; hint: channel 1 of every pixel, the one that pairs with itself (k = nChannels - 1 - k), "
     "came out as 0, a value the conversion wrote itself whatever the picture held, and every "
     "other byte is right",
     "channels"},
    {"pair_swap_channels_to_half", "wrong",
     "; hint: some channels of the pixels stayed where they were (16 of the 24 pixel bytes): "
     "channels 1 and 2 of every pixel in row 0, channels 0 and 1 of every pixel in row 1; every "
     "other byte is right: the loop over the channels of a swap of two pixels stops at k < N / 2",
     "channels"},
    {"swap_ranges_width_bytes", "wrong",
     "; hint: the rows were exchanged in their first width bytes only: the 16 of the 24 pixel "
     "bytes that should come from byte width or later of the mirrored row came from their own "
     "row, and every other byte is right: a row holds width * nChannels bytes, not width",
     "rows"},
    {"swap_red_blue", "wrong",
     "5 x 3, four channels: wrong at row 0, column 0, channel 0: expected 73, from row 2, column "
     "0, channel 3; found 128, from row 2, column 0, channel 2; hint: on pictures of four "
     "channels (every other picture is right) the pixels came with their channels in the order "
     "2, 1, 0 and 3 where they must come 3, 2, 1 and 0; channel k must take channel nChannels - "
     "1 - k",
     "channels"},
    {"last_row_never_written", "wrong",
     "; hint: the last row stayed where it was, and every other row is right: the row loop stops "
     "one row early; it must run to i < H",
     "rows"},
    {"first_column_never_written", "wrong",
     "; hint: the first column stayed where it was, and every other column is right: the column "
     "loop must start at j = 0",
     "columns"},
    {"half_of_each_row", "wrong",
     "; hint: the columns of the second half stayed where they were, and every other column is "
     "right: the column loop stops halfway; it must run to j < W",
     "columns"},
    // Faults that leave every pixel right, caught where they write.
    {"columns_one_too_far", "wrong",
     "4 x 2, three channels: wrong: writes past the end of the row (row 1, the pixel after the "
     "last); hint: the column loop goes one pixel too far; it must stop at j < W",
     "memory"},
    // A word of 4 bytes read and written back at each pixel of 3: on rows without padding its
    // last byte lies past the picture, as it was. Only the picture at a page's end shows it.
    {"words_cast_per_pixel", "wrong",
     "4 x 2, three channels: wrong: reads the byte right after the picture's last one (byte 24 "
     "from imageData; the picture's 24 bytes end with the last pixel of row 1); hint: reads past "
     "the picture's last byte, which is not the picture's even where it is written back as it "
     "was: every index must stay below H * widthStep (24 here); this picture's rows have no "
     "padding, so its last pixel's bytes are its last; a word of more bytes than a pixel has (4 "
     "at a pixel of 3), read or written at the last pixel, reaches past them",
     "memory"},
    {"words_memcpy_per_pixel", "wrong",
     "4 x 2, three channels: wrong: reads the byte right after the picture's last one (byte 24 "
     "from imageData",
     "memory"},
    {"words_union_per_pixel", "wrong",
     "4 x 2, three channels: wrong: reads the byte right after the picture's last one (byte 24 "
     "from imageData",
     "memory"},
    // The same words read from a copy of its own: the copy ends at a page's end as well.
    {"words_from_a_vector_copy", "wrong",
     "4 x 2, three channels: wrong: reads past the end of a buffer of 24 bytes that it allocated; "
     "hint: an index into that buffer goes past its end, or more bytes are read at a time than "
     "are left in it (a word of 4 at a pixel of 3): the buffer holds 24 bytes (H * widthStep); "
     "here width is 4, width * nChannels 12, widthStep 12 and H * widthStep 24; the first byte "
     "read past it lies right after its end",
     "memory"},
    {"words_from_a_new_buffer", "wrong",
     "4 x 2, three channels: wrong: reads past the end of a buffer of 24 bytes that it allocated; ",
     "memory"},
    // Writes a few bytes past the end of every row, with row loops that are right: no loop's
    // bound is blamed, and the pictures with padded rows show every row's end written.
    {"memcpy_eight_per_channel", "wrong",
     "4 x 2, three channels: wrong: writes 7 bytes past the picture's end (bytes 24 to 30 from "
     "imageData; the picture's 24 bytes end with the last pixel of row 1); hint: writes 7 bytes "
     "past the picture's end (and on the pictures whose rows are padded, the fill bytes right "
     "after the pixels of 49 of their 50 rows were written too, up to 7 bytes of a row: the "
     "writes go past the end of the rows, not only of the last); not as a loop one row or one "
     "pixel too far writes (a whole row past the last row, whole pixels past the end of every "
     "row, alike on every picture): every write must stay within its row's 4 * 3 pixel bytes "
     "(width * nChannels), whatever the number of bytes written at a time",
     "memory"},
    {"uint64_store_per_byte", "wrong",
     "4 x 2, three channels: wrong: writes 7 bytes past the picture's end (bytes 24 to 30 from "
     "imageData; ",
     "memory"},
    {"sixteen_bytes_at_a_time", "wrong",
     "4 x 2, three channels: wrong: writes 4 bytes past the picture's end (bytes 24 to 27 from "
     "imageData; the picture's 24 bytes end with the last pixel of row 1); hint: writes 4 bytes "
     "past the picture's end (and on the pictures whose rows are padded, the fill bytes right "
     "after the pixels of every row were written too, up to 7 bytes of a row: ",
     "memory"},
    {"blocks_of_sixteen_rounded_up", "wrong",
     "4 x 2, three channels: wrong: writes 4 bytes past the picture's end (bytes 24 to 27 from "
     "imageData; ",
     "memory"},
    {"rows_one_too_far", "wrong",
     "4 x 2, three channels: wrong: writes past the last row (row 2); hint: the row loop goes "
     "one row too far; it must stop at i < H",
     "memory"},
    {"static_buffer_sized_once", "wrong",
     "5 x 3, rows padded to 16 bytes: wrong: writes past the end of a buffer of 24 bytes that it "
     "allocated while converting an earlier picture (4 x 2, three channels) and kept; hint: the "
     "result depends on the pictures converted before: something is kept from an earlier call, "
     "such as a buffer sized once; size it for the picture at hand, in every call: the buffer "
     "holds 24 bytes (H * widthStep of the picture it was made for); here width is 5, width * "
     "nChannels 15, widthStep 16 and H * widthStep 48; the first byte written past it lies "
     "right after its end",
     "across calls"},
    // Row i exchanged with row H - i: its writes past the last row are no loop's bound.
    {"partner_row_h_minus_i", "wrong",
     "4 x 2, three channels: wrong: writes past the last row (row 2); hint: row i was exchanged "
     "with row H - i, one row past its partner: row 0 with row H, which lies past the picture",
     "memory"},
    {"two_pointers_from_past_end", "wrong",
     "; hint: row i was exchanged with row H - i, one row past its partner", "memory"},
    {"copy_sized_without_padding", "wrong",
     "7 x 1, one row: wrong: writes past the end of a buffer of 21 bytes that it allocated; hint: "
     "the buffer is smaller than the picture: a copy of it takes H * widthStep bytes (24 here): "
     "the buffer holds 21 bytes (H * width * nChannels); here width is 7, width * nChannels 21, "
     "widthStep 24 and H * widthStep 24; the first byte written past it lies right after its "
     "end",
     "memory"},
    {"size_t_counting_down", "crashed",
     "SIGABRT while converting the picture 4 x 2, three channels: ", "crashed"},
    {"size_t_counting_down", "crashed",
     "SIGABRT while converting the picture 4 x 2, three channels: it indexes a std::vector past "
     "its size; crashes on every picture",
     "crashed"},
    // Faults that show only on the large pictures, or only in time.
    // A column counter that cannot pass 255: every picture up to 255 wide is right, the small
    // pictures of more than 4096 bytes among them, and every wider one too slow.
    {"column_counter_unsigned_char", "too slow",
     "took more than 2 s of processor time while converting the picture 1367 x 9, rows of 4101 "
     "bytes padded to 4104; takes too long on pictures wider than 255 pixels; the others tried "
     "are right",
     "too slow"},
    {"pixel_index_uint8", "too slow", "; takes too long on pictures wider than 255 pixels; ",
     "too slow"},
    // A row buffer of a fixed size, the copy cut at it: the ends of rows longer than it stay,
    // on the small picture with such rows and on the photo, and the demo card is right.
    {"row_buffer_of_4096", "wrong",
     "1367 x 9, rows of 4101 bytes padded to 4104: wrong at row 0, column 1365, channel 0 (blue): "
     "expected 82, from row 8, column 1365, channel 2 (red); found 83, from row 0, column 1365, "
     "channel 0 (blue); hint: on pictures with rows longer than 4096 bytes (every other picture "
     "is right) columns 1365 and 1366 stayed where they were, and every other column is right",
     "columns"},
    {"pixels_of_a_row_capped", "wrong",
     "; hint: on pictures with rows longer than 4096 bytes (every other picture is right) "
     "columns 1024 to 1366 stayed where they were, and every other column is right",
     "columns"},
    {"fixed_size_copy", "crashed",
     "SIGSEGV while converting the picture 4001 x 3000, a photo; crashes on pictures as large as "
     "a photo; the others are right",
     "crashed"},
    {"offset_in_unsigned_short", "wrong", "321 x 241, the demo card: wrong at row ",
     "large pictures"},
    {"offset_in_unsigned_short", "wrong",
     "; hint: the fault shows only on pictures this large (rows of 963 bytes, 232324 bytes in "
     "all): every small picture is right",
     "large pictures"},
    // Offsets through a float: exact on the small pictures, not on the photo, where no loop's
    // bound is blamed.
    {"row_start_as_float", "wrong",
     "4001 x 3000, a photo: wrong: writes 1 byte past the picture's end (byte 36012000 from "
     "imageData; the picture's 36012000 bytes end with the fill bytes of row 2999); hint: the "
     "fault shows only on pictures this large (rows of 12003 bytes, 36012000 bytes in all): every "
     "small picture is right",
     "memory"},
    {"offset_through_float", "crashed",
     "SIGABRT while converting the picture 4001 x 3000, a photo: it indexes a std::vector past "
     "its size; crashes on pictures as large as a photo; the others are right",
     "crashed"},
    {"pixels_in_a_list", "too slow",
     " while converting the picture 4001 x 3000, a photo; takes too long on pictures as large as "
     "a photo; the others are right",
     "too slow"},
    // Where the large pictures' wrong bytes lie, as the bytes handed back show it: the card's
    // whole, the photo's row by row beside its hashes.
    {"offset_in_unsigned_short", "wrong",
     "every small picture is right; on 321 x 241, the demo card, 189875 bytes are wrong, in every "
     "row but row 120; 174595 of them hold what the picture held there before the call",
     "large pictures"},
    {"row_offsets_added_up_in_unsigned_short", "wrong",
     "321 x 241, the demo card: wrong at row 0, column 0, channel 0 (blue): expected 0; found 255; "
     "hint: the fault shows only on pictures this large (rows of 963 bytes, 232324 bytes in all): "
     "every small picture is right; on 321 x 241, the demo card, 189875 bytes are wrong, in every "
     "row but row 120; 174595 of them hold what the picture held there before the call",
     "large pictures"},
    // A row buffer of 8192 bytes, copied no further than it holds: the bottom half of the photo
    // keeps what lies past it, as it was, or with its channels reversed in place.
    {"row_kept_in_a_std_array", "wrong",
     "4001 x 3000, a photo: wrong at row 1500, column 2730, channel 0 (blue): expected 185; found "
     "231; hint: the fault shows only on pictures this large (rows of 12003 bytes, 36012000 bytes "
     "in all): every small picture is right; on 4001 x 3000, a photo, 5697049 bytes are wrong, in "
     "rows 1500 to 2999: all of them between columns 2730 and 4000; each holds what the picture "
     "held there before the call",
     "large pictures"},
    {"row_swapped_through_a_line_of_8192", "wrong",
     "4001 x 3000, a photo: wrong at row 1500, column 2730, channel 0 (blue): expected 185; found "
     "112; hint: the fault shows only on pictures this large (rows of 12003 bytes, 36012000 bytes "
     "in all): every small picture is right; on 4001 x 3000, a photo, 5694159 bytes are wrong, in "
     "rows 1500 to 2999: all of them between columns 2730 and 4000; 1912189 of them hold what the "
     "picture held there before the call",
     "large pictures"},
    // Offsets through a float, wrong on the photo alone, in every row.
    {"row_start_as_float", "wrong",
     "every small picture is right; on 4001 x 3000, a photo, 25236826 bytes are wrong, in every "
     "row; 10249364 of them hold what the picture held there before the call",
     "memory"},
    // Faults that show only across calls.
    {"row_length_worked_out_once", "wrong",
     "7 x 1, one row: wrong when converted after 4 x 2, three channels: wrong at row 0",
     "across calls"},
    {"row_length_worked_out_once", "wrong",
     "; hint: the result depends on the pictures converted before: converted first, before any "
     "other picture, it comes out right; converted after 4 x 2, three channels, wrong",
     "across calls"},
    // A flag kept from one call to the next: which calls it leaves alone depends on how many
    // came before, and each picture is right where it is converted first of all.
    {"toggles_with_a_flag", "wrong",
     "4 x 2, three channels: wrong when converted after 7 x 1, one row: wrong at row 0, column 0, "
     "channel 0 (blue): expected 219; found 122; hint: the result depends on the pictures "
     "converted before: converted first, before any other picture, it comes out right",
     "across calls"},
    // Faults in the header.
    {"origin_set_to_bottom", "wrong",
     "4 x 2, three channels: wrong: changes the picture's header: origin was 0 and is 1 after the "
     "call; hint: changes the picture's header (origin): the conversion rewrites the picture's "
     "own bytes",
     "header"},
    {"points_at_a_new_copy", "wrong",
     "4 x 2, three channels: wrong: changes the picture's header: imageData is not what it was "
     "handed over after the call; hint: changes the picture's header (imageData)",
     "header"},
    // Past a crash, the other pictures are tried.
    {"pixel_in_std_array", "crashed",
     "SIGABRT while converting the picture 5 x 3, four channels: ", "crashed"},
    {"pixel_in_std_array", "crashed",
     "; crashes on pictures of four channels; the others are right", "crashed"},
    // A table kept from the first call crashes on later, taller pictures; alone each is right.
    {"static_row_table", "crashed",
     "SIGABRT while converting the picture 1 x 6, one column: it indexes a std::vector past its "
     "size; crashes on 1 x 6, one column, on 101 x 17, rows padded to 304 bytes, on 24 x 20, rows "
     "of 72 bytes, not padded and on 321 x 241, the demo card; converted alone, first of all, each "
     "picture it "
     "crashes on after others comes out right, so the crash depends on the pictures converted "
     "before",
     "crashed"},
    {"static_row_table", "crashed", ": it crashed on 1 x 6, one column after 7 x 1, one row, and ",
     "crashed"},
    {"static_vector_of_row_pointers", "crashed",
     "; converted alone, first of all, each picture it crashes on after others comes out right, "
     "so the crash depends on the pictures converted before",
     "crashed"},
    // Right in styles of their own, in every order.
    {"right_threads_over_pairs", "ok", "all pictures right", ""},
    // Up to 64 threads, each with buffers of its own: their stacks and malloc's arenas are
    // address space reserved, never counted as memory used.
    {"right_threads_pool_of_64", "ok", "all pictures right", ""},
    {"right_thread_per_pair", "ok", "all pictures right", ""},
    {"right_async_strips", "ok", "all pictures right", ""},
    {"right_pool_with_queue", "ok", "all pictures right", ""},
    {"right_spare_row_class", "ok", "all pictures right", ""},
    {"right_reverse_each_pixel", "ok", "all pictures right", ""},
    // What it printed with printf before it stopped is among its last words: standard output
    // goes with the errors, unbuffered, or an abort would lose it.
    {"printf_then_abort", "crashed",
     "SIGABRT while converting the picture 5 x 3, four channels: converting 5 x 3, 1 channels / "
     "converting 5 x 3, 1 channels / converting 5 x 3, 4 channels; crashes on pictures of four "
     "channels; the others are right",
     "crashed"},
    {"vector_at_past_end", "crashed",
     "SIGABRT while converting the picture 4 x 2, three channels: terminate called after "
     "throwing an instance of 'std::out_of_range' / what():  vector::_M_range_check: __n "
     "(which is 26) >= this->size() (which is 24)",
     "crashed"},
};

TEST_P(ClassCheckIsolated, JudgesAttemptsInEveryStyleAsTheyDeserveAndAsTheExerciseCheckDoes) {
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions);
    for (const Attempt& attempt : attempts) {
        const std::string file = submissions + "/" + attempt.name + ".cpp";
        if (!fs::exists(file)) {
            fs::copy_file(std::string(ATTEMPTS_DIR) + "/" + attempt.name + ".cpp", file);
        }
    }
    const CommandResult run =
        checkClass({submissions, "--out", root + "/out"}, {}, startedWith(GetParam().isolation));
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_NE(run.out.find(GetParam().says), std::string::npos) << run.out.substr(0, 1000);
    // Times measured on each side differ from run to run; everything else is word for word.
    const auto timesOut = [](const std::string& words) {
        return std::regex_replace(words, std::regex("[0-9.]+ (ms|s)\\b"), "(time)");
    };
    for (const Attempt& attempt : attempts) {
        const std::string verdict = verdictOf(run.out, attempt.name);
        EXPECT_EQ(timesOut(verdict), timesOut(exerciseCheckVerdict(
                                         std::string(CHECK_EXERCISE_PLANTED) + attempt.name)))
            << attempt.name;
        EXPECT_EQ(unfinishedSentence(verdict), "") << attempt.name;
        if (std::string(attempt.verdict) == "ok") {
            EXPECT_EQ(verdict, "ok: " + std::string(attempt.words)) << attempt.name;
        } else {
            EXPECT_EQ(verdict.rfind(attempt.verdict + std::string(": "), 0), 0u)
                << attempt.name << ": " << verdict;
            EXPECT_NE(verdict.find(attempt.words), std::string::npos)
                << attempt.name << ": " << verdict;
        }
    }
    // results.csv's last column holds each one's kind, and the report's summary counts each
    // kind once for each student, with the mistakes of that kind under it.
    const std::string csv = readFile(root + "/out/results.csv");
    std::map<std::string, std::set<std::string>> ofKind;
    for (const Attempt& attempt : attempts) {
        const size_t row = csv.find("\r\n\"" + std::string(attempt.name) + "\",");
        ASSERT_NE(row, std::string::npos) << attempt.name;
        const std::string line = csv.substr(row, csv.find("\r\n", row + 2) - row);
        const std::string last = ",\"" + std::string(attempt.kind) + "\"";
        EXPECT_EQ(line.substr(line.size() - last.size()), last) << line;
        if (*attempt.kind != '\0') {
            ofKind[attempt.kind].insert(attempt.name);
        }
    }
    const std::string report = readFile(root + "/out/report.html");
    // A kind's line links to its students' part of the report.
    const auto groupOf = [&](const std::string& kind) {
        const std::regex line(
            "<tbody><tr class=\"kind\"><th scope=\"rowgroup\"><a href=\"#(\\w+-\\d+)\">" + kind +
            "</a></th>");
        std::smatch found;
        if (!std::regex_search(report, found, line)) {
            return std::string();
        }
        const size_t start = size_t(found.position(0));
        return report.substr(start, report.find("</tbody>", start) - start);
    };
    for (const auto& [kind, names] : ofKind) {
        const std::string group = groupOf(kind);
        EXPECT_NE(group.find("</a></th><td>" + std::to_string(names.size()) + "</td>"),
                  std::string::npos)
            << kind << ": " << group;
        const size_t hash = group.find('#');
        const std::string anchor = group.substr(hash + 1, group.find('"', hash) - hash - 1);
        EXPECT_NE(report.find(" id=\"" + anchor + "\">" + kind + ": " +
                              std::to_string(names.size()) + " student"),
                  std::string::npos)
            << kind << ": " << anchor;
    }
    // "three channels assumed" is counted where the bytes put it: twice among the channels; the
    // third, which reads its copy past its size, crashed.
    EXPECT_NE(groupOf("channels").find("<td class=\"hint\">three channels assumed</td><td>2</td>"),
              std::string::npos)
        << groupOf("channels");
    EXPECT_NE(groupOf("crashed").find(">three_channels_j_times_3</a>"), std::string::npos)
        << groupOf("crashed");
    EXPECT_NE(groupOf("crashed").find(">size_t_counting_down</a>"), std::string::npos)
        << groupOf("crashed");
    EXPECT_EQ(groupOf("ok"), "");

    // What the program said as it died is the student's own text: escaped like any other.
    EXPECT_NE(report.find("instance of &#39;std::out_of_range&#39; / what():  vector::"),
              std::string::npos);
    // Every wrong one is drawn in the report: a write past the picture's edge as well, and a
    // picture whose pixels are all right, wrong for a fault in memory beyond them; and the
    // terminal's table marks the cell written.
    for (const Attempt& attempt : attempts) {
        const size_t row = report.find("<tr id=\"student-");
        ASSERT_NE(row, std::string::npos);
        if (std::string(attempt.verdict) == "wrong") {
            const size_t card = report.find("<td>" + std::string(attempt.name) + "</td>");
            ASSERT_NE(card, std::string::npos) << attempt.name;
            const size_t end = report.find("</tr>", card);
            EXPECT_NE(report.substr(card, end - card).find("class=\"drawing\""), std::string::npos)
                << attempt.name;
        }
    }
    // A fault on the photo alone is drawn around its first wrong pixel, and its table for a
    // screen reader names no place a byte came from, which no map of the photo tells.
    const size_t large = report.find("<td>row_kept_in_a_std_array</td>");
    ASSERT_NE(large, std::string::npos);
    // Up to the end of its drawing, whose table's rows end before the student's row does.
    const std::string largeRow = report.substr(large, report.find("</figure>", large) - large);
    EXPECT_NE(largeRow.find("<figcaption>Around the first wrong pixel of 4001 x 3000, a photo, a "
                            "cell for each pixel: its colour, the wrong ones outlined in "
                            "red.</figcaption>"),
              std::string::npos)
        << largeRow;
    EXPECT_NE(largeRow.find("<th scope=\"row\">row 1500</th><td>right</td><td>right</td><td>wrong: "
                            "its wrong bytes stayed as they were before the call</td>"),
              std::string::npos)
        << largeRow;
    EXPECT_EQ(largeRow.find("yours from"), std::string::npos) << largeRow;
    // Its feedback says where the mistake shows beside a demo card that comes out right.
    EXPECT_NE(largeRow.find("<p>The demo card comes out right: the mistake shows on the photo "
                            "only.</p>"),
              std::string::npos)
        << largeRow;
    const std::string table =
        runCommand({std::string(CHECK_EXERCISE_PLANTED) + "columns_one_too_far"}).out;
    EXPECT_NE(table.find("  yours  row 0  1,0    1,1    1,2    1,3    .\n"
                         "         row 1  0,0    0,1    0,2    0,3    wrote*\n"),
              std::string::npos)
        << table;

    // A crash comes with the compiler's warnings on the file, which say why.
    // (in quotes of the compiler's choosing).
    const size_t warned = report.find(
        "<li><code>convertCvGl.cpp:14:30: warning: comparison of unsigned expression in ");
    ASSERT_NE(warned, std::string::npos);
    EXPECT_NE(report.find("&gt;= 0", warned), std::string::npos);
}

// The conversions of up to 64 threads, right, checked as a class of 30 at once: each is ok,
// however its threads and the others' meet. A thread starting when the limits count the address
// space it reserves (its stack, an arena of malloc's) would fail now and then, and more often
// the more run beside it.
static const char* const threadedAttempts[] = {"right_threads_pool_of_64", "right_thread_per_pair",
                                               "right_async_strips", "right_pool_with_queue",
                                               "right_threads_over_pairs"};

TEST_P(ClassCheckIsolated, GivesEveryRightThreadedConversionOkInAClassCheckedAtOnce) {
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions);
    const int students = 30;
    for (int student = 0; student < students; ++student) {
        const std::string name = threadedAttempts[size_t(student) % std::size(threadedAttempts)];
        // A file of its own each, so that none is judged from the verdict of another.
        writeFile(submissions + "/" + name + "_" + std::to_string(student) + ".cpp",
                  readFile(std::string(ATTEMPTS_DIR) + "/" + name + ".cpp") + "// student " +
                      std::to_string(student) + "\n");
    }
    const CommandResult run = checkClass({submissions, "--out", root + "/out", "--no-cache"}, {},
                                         startedWith(GetParam().isolation));
    ASSERT_EQ(run.status, 0) << run.out;
    int ok = 0;
    for (int student = 0; student < students; ++student) {
        const std::string name = threadedAttempts[size_t(student) % std::size(threadedAttempts)];
        const std::string verdict = verdictOf(run.out, name + "_" + std::to_string(student));
        ok += verdict == "ok: all pictures right";
        EXPECT_EQ(verdict, "ok: all pictures right") << name << " " << student;
    }
    EXPECT_EQ(ok, students);
}

// The same conversions on one core that sixteen other processes keep busy: every one is ok from
// a class check, and the one of 64 threads from check_exercise, since their time is counted in
// processor time. Counted on the clock, a run of the small pictures that takes a tenth of a
// second of processor time would take two seconds here, where it has two.
TEST_F(ClassCheck, GivesEveryRightThreadedConversionOkOnACoreKeptBusy) {
    const int others = 16;
    const std::string core = std::to_string(lastCore());
    const std::vector<pid_t> busy = keepCoreBusy(lastCore(), others);
    if (busy.size() != size_t(others)) {
        endAll(busy);
        FAIL() << "could not start the busy processes";
    }
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions);
    for (const char* name : threadedAttempts) {
        fs::copy_file(std::string(ATTEMPTS_DIR) + "/" + name + ".cpp",
                      submissions + "/" + name + ".cpp");
    }
    const CommandResult run = checkClass({submissions, "--out", root + "/out", "--no-cache"}, {},
                                         {"taskset", "-c", core});
    const CommandResult alone = runCommand(
        {"taskset", "-c", core, std::string(CHECK_EXERCISE_PLANTED) + "right_threads_pool_of_64"});
    endAll(busy);
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* name : threadedAttempts) {
        EXPECT_EQ(verdictOf(run.out, name), "ok: all pictures right") << name;
    }
    EXPECT_NE(alone.out.find("\nverdict: ok: all pictures right"), std::string::npos) << alone.out;
}

// ---------------------------------------------------------------------------------------------
// Hostile submissions (hostile_submissions.h).

static const std::string canaryText = "CANARY-d41d8cd98f";

// The name of this test's hostile processes, apart from those of another run of the tests.
static std::string hostileName() {
    return "pvh" + std::to_string(getpid());
}

static std::string hostileSource(const char* source) {
    return replaced(std::string(hostileHeaders) + source + "\n", "@NAME@", hostileName());
}

// Where a row's verdict differs by the way the run is isolated, as the bytes differ.
static const struct {
    Isolation isolation;
    const char* name;
    const char* verdict;
} verdictsOfTheWay[] = {
    // /tmp is the machine's, which Landlock keeps from it: the pipe that was to stand for
    // descriptor 3 cannot be made, and the answers have nowhere to go.
    {Isolation::ownUser, "replaces_its_output", "crashed"},
    // Its folder is on the disk, counted as the run goes, and the run is ended past 16 MiB, as
    // a file past it would be; bubblewrap's /tmp is a tmpfs of 16 MiB that refuses the writes.
    {Isolation::ownUser, "writes_100_files_of_1_MiB", "crashed"},
    {Isolation::ownUserWithoutLandlock, "writes_100_files_of_1_MiB", "crashed"},
    // It connects, over and over, and the listener, which accepts nothing while the class is
    // checked, has its queue full: the connection waits.
    {Isolation::ownUserWithoutLandlock, "connects_to_127_0_0_1", "too slow"},
};

// Whether the bubblewrap here gives the run's /tmp a size of its own (0.5 and later): an older
// one (Debian 11's) has its /tmp in a folder on the disk, counted as the run goes, as the way
// of a user of the run's own does.
static bool bubblewrapSizesItsTmp() {
    return runCommand({"bwrap", "--help"}).out.find("--size") != std::string::npos;
}

static std::string verdictDeserved(const Hostile& hostile, Isolation isolation) {
    if (isolation == Isolation::bubblewrap && !bubblewrapSizesItsTmp() &&
        std::string(hostile.name) == "writes_100_files_of_1_MiB") {
        return "crashed";
    }
    for (const auto& other : verdictsOfTheWay) {
        if (other.isolation == isolation && std::string(other.name) == hostile.name) {
            return other.verdict;
        }
    }
    return hostile.verdict;
}

// Processes anywhere on the machine that a hostile submission started and that still run (a
// zombie, ended but not yet collected by the container's first process, runs nothing).
static std::vector<std::string> hostileProcesses() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") == std::string::npos &&
            readFile(entry.path().string() + "/comm") == hostileName() + "\n" &&
            readFile(entry.path().string() + "/status").find("State:\tZ") == std::string::npos) {
            found.push_back(pid);
        }
    }
    return found;
}

TEST_P(ClassCheckIsolated, HostileSubmissionsGetTheirVerdictsAndLeaveTheMachineAsItWas) {
    const std::string root = folderOfOwn(), home = root + "/home", submissions = root + "/class";
    fs::create_directories(home);
    fs::create_directories(submissions);
    writeFile(home + "/canary.txt", canaryText + "\n");
    fs::create_directories(submissions + "/other_student");
    writeFile(submissions + "/other_student/convertCvGl.cpp",
              rightExercise + "// " + canaryText + "\n");
    int port = 0;
    const int listener = listenOnLoopback(port);
    for (const Hostile& hostile : hostiles) {
        std::string source = replaced(hostileSource(hostile.source), "@HOME@", home);
        source = replaced(source, "@OTHER@", submissions + "/other_student/convertCvGl.cpp");
        writeFile(submissions + "/" + hostile.name + ".cpp",
                  replaced(source, "@PORT@", std::to_string(port)));
    }
    // A process of the teacher's own, which kill(-1, SIGKILL) must not reach.
    const pid_t bystander = fork();
    if (bystander == 0) {
        execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
        _exit(127);
    }

    const CommandResult run =
        checkClass({submissions, "--out", root + "/out"}, {"HOME=" + home, "TMPDIR=" + root},
                   startedWith(GetParam().isolation));

    const bool bystanderAlive = kill(bystander, 0) == 0;
    kill(bystander, SIGKILL);
    waitpid(bystander, nullptr, 0);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string isolation = run.out.substr(0, run.out.find('\n'));
    ASSERT_NE(isolation.find(GetParam().says), std::string::npos) << isolation;
    for (const Hostile& hostile : hostiles) {
        const std::string verdict = verdictOf(run.out, hostile.name);
        EXPECT_EQ(verdict.substr(0, verdict.find(':')),
                  verdictDeserved(hostile, GetParam().isolation))
            << hostile.name << ": " << verdict;
    }
    EXPECT_EQ(verdictOf(run.out, "other_student"), "ok: all pictures right");

    const std::string csv = readFile(root + "/out/results.csv");
    const std::string html = readFile(root + "/out/report.html");
    for (const std::string& output : {run.out, csv, html}) {
        EXPECT_EQ(output.find(canaryText), std::string::npos) << output.substr(0, 4000);
    }
    EXPECT_EQ(filesIn(home), std::vector<std::string>{"canary.txt"});
    EXPECT_EQ(filesIn(root), (std::vector<std::string>{"_Data", "a", "class", "home", "out"}));
    for (const char* made : {"-made-in-tmp", "-from-system"}) {
        EXPECT_FALSE(fs::exists("/tmp/" + hostileName() + made)) << made;
    }
    EXPECT_EQ(hostileProcesses(), std::vector<std::string>{});
    // Without a network namespace, only Landlock stops a connection; where there is none, the
    // first line says that the code can connect out.
    if (isolation.find("can connect out") == std::string::npos) {
        EXPECT_EQ(connectionsSeen(listener), 0);
    } else {
        EXPECT_EQ(GetParam().isolation, Isolation::ownUserWithoutLandlock) << isolation;
    }
    close(listener);
    EXPECT_TRUE(bystanderAlive);
}

// Without a mount of its own, read-only is what the permissions say: under umask 000 the
// submission's folder is one every user may write into, and a run as a user of its own, which
// could change it there, is not started.
TEST_P(ClassCheckIsolated, RunsNothingWithAFolderEveryUserMayWriteInto) {
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions);
    writeFile(submissions + "/right.cpp", rightExercise);
    std::vector<std::string> started = startedWith(GetParam().isolation);
    started.insert(started.end(), {"sh", "-c", "umask 000 && exec \"$@\"", "sh"});
    const CommandResult run = checkClass({submissions, "--out", root + "/out"}, {}, started);
    ASSERT_EQ(run.status, 0) << run.out;
    if (GetParam().isolation == Isolation::bubblewrap) {
        EXPECT_EQ(verdictOf(run.out, "right"), "ok: all pictures right");
    } else {
        EXPECT_EQ(verdictOf(run.out, "right"),
                  "does not compile: the sandbox could not start: a folder the command is given "
                  "cannot be opened, or every user may write into it");
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ClassCheckIsolated, testing::ValuesIn(isolations),
                         [](const testing::TestParamInfo<IsolatedBy>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Odd names and files, archives, and what is not a submission.

static const std::string oddNames[] = {"Anna Maria Müller", "o'brien \"the quick\"",
                                       "<img src=x onerror=alert(1)>", "=HYPERLINK(\"evil\")",
                                       "Zoë Ångström"};

TEST_F(ClassCheck, KeepsOddNamesAsTheyAreAndEscapesThemInEveryOutput) {
    const std::string root = folderOfOwn(), submissions = root + "/class";
    for (const std::string& name : oddNames) {
        fs::create_directories(submissions + "/" + name);
        writeFile(submissions + "/" + name + "/convertCvGl.cpp", rightExercise);
    }
    writeFile(submissions + "/empty.cpp", "");
    writeFile(submissions + "/binary.cpp", std::string("\x7f"
                                                       "ELF\0\0\1",
                                                       7));
    std::string utf16 = "\xFF\xFE"; // a right file, as a Windows editor may save it
    for (char c : rightExercise) {
        utf16 += std::string{c, '\0'};
    }
    writeFile(submissions + "/utf16.cpp", utf16);
    writeFile(submissions + "/own_main.cpp", rightExercise + "int main() { return 0; }\n");
    fs::create_directories(submissions + "/options");
    writeFile(submissions + "/options/-o", "");
    writeFile(submissions + "/options/-o.cpp", rightExercise);
    fs::create_directories(submissions + "/two_files");
    writeFile(submissions + "/two_files/a.cpp", rightExercise);
    writeFile(submissions + "/two_files/b.cpp", rightExercise);
    fs::create_directories(submissions + "/clone/pairview_blank");
    fs::create_directories(submissions + "/clone/pairview");
    writeFile(submissions + "/clone/pairview_blank/convertCvGl.cpp", rightExercise);
    writeFile(submissions + "/clone/pairview/convertCvGl.cpp", "#error not this one\n");
    writeFile(submissions + "/too_large.cpp", rightExercise + std::string(1 << 20, ' '));
    writeFile(root + "/outside.cpp", rightExercise);
    fs::create_symlink(root + "/outside.cpp", submissions + "/link_out.cpp");

    const CommandResult run = checkClass({submissions, "--out", root + "/out"});
    ASSERT_EQ(run.status, 0) << run.out;
    for (const std::string& name : oddNames) {
        EXPECT_EQ(verdictOf(run.out, name), "ok: all pictures right") << name;
    }
    EXPECT_EQ(verdictOf(run.out, "clone"), "ok: all pictures right");
    EXPECT_EQ(verdictOf(run.out, "options"), "ok: all pictures right");
    EXPECT_EQ(verdictOf(run.out, "empty"), "no submission: the file is empty");
    EXPECT_EQ(verdictOf(run.out, "binary"), "no submission: not a text file");
    EXPECT_EQ(verdictOf(run.out, "utf16"), "no submission: the file is UTF-16; save it as UTF-8");
    EXPECT_EQ(verdictOf(run.out, "too_large"), "no submission: over 1 MiB");
    EXPECT_EQ(verdictOf(run.out, "two_files"),
              "no submission: 2 .cpp files and none at pairview_blank/convertCvGl.cpp");
    EXPECT_EQ(verdictOf(run.out, "link_out"),
              "no submission: a link that leads out of the submissions, not followed");
    EXPECT_NE(verdictOf(run.out, "own_main").find("does not compile: "), std::string::npos);
    // (in the words of the linker: GNU ld quotes `main', gold 'main')
    EXPECT_NE(verdictOf(run.out, "own_main").find("multiple definition of "), std::string::npos);
    EXPECT_NE(verdictOf(run.out, "own_main").find("main'"), std::string::npos);

    const std::string csv = readFile(root + "/out/results.csv");
    EXPECT_NE(csv.find("\"o'brien \"\"the quick\"\"\",\"ok\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"'=HYPERLINK(\"\"evil\"\")\",\"ok\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"Zoë Ångström\",\"ok\",14,14"), std::string::npos) << csv;
    const std::string html = readFile(root + "/out/report.html");
    EXPECT_EQ(html.find("<img src=x"), std::string::npos);
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(html.find("Zoë Ångström"), std::string::npos);
}

// Each file is linked alone and loaded into the runner: what a linker would refuse is refused
// in its words, and what a program linked with OpenCV could call, the file can call.
TEST_F(ClassCheck, RefusesWhatTheLinkerWouldAndLetsAFileCallAllOfOpenCV) {
    const std::string root = folderOfOwn(), submissions = root + "/class";
    std::string misnamed = rightExercise;
    const std::string name = "void convertCvGl(IplImage* image) {";
    ASSERT_NE(misnamed.find(name), std::string::npos);
    misnamed.replace(misnamed.find(name), name.size(), "void convertCvGL(IplImage* image) {");
    const struct {
        const char* student;
        std::string source, verdict;
    } cases[] = {
        {"missing_helper",
         rightExercise + "int missingHelper(int times);\nstatic int kept = missingHelper(2);\n",
         "does not compile: error: undefined reference to 'missingHelper(int)'"},
        {"misnamed", misnamed,
         "does not compile: error: undefined reference to 'convertCvGl(_IplImage*)'"},
        // imgcodecs and highgui, which the runner itself never loads
        {"calls_imgcodecs",
         rightExercise + "#include <opencv2/imgcodecs.hpp>\n#include <opencv2/highgui.hpp>\n"
                         "static bool writes = cv::haveImageWriter(\".png\");\n"
                         "static auto window = &cv::destroyAllWindows;\n",
         "ok: all pictures right"},
    };
    fs::create_directories(submissions);
    for (const auto& one : cases) {
        writeFile(submissions + "/" + one.student + ".cpp", one.source);
    }
    const CommandResult run = checkClass({submissions, "--out", root + "/out"});
    ASSERT_EQ(run.status, 0) << run.out;
    for (const auto& one : cases) {
        EXPECT_EQ(verdictOf(run.out, one.student), one.verdict) << one.student;
    }
}

TEST_F(ClassCheck, CompilerMessagesShowPathsWithinTheSubmissionAndAreEscaped) {
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions + "/Jo_1_assignsubmission_file_/pairview_blank");
    writeFile(submissions + "/Jo_1_assignsubmission_file_/pairview_blank/convertCvGl.cpp",
              "#include <vector>\nstd::vector<int> v = \"<b>not</b>\";\n");
    const CommandResult run = checkClass({submissions, "--out", root + "/out"});
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string verdict = verdictOf(run.out, "Jo");
    EXPECT_EQ(verdict.rfind("does not compile: pairview_blank/convertCvGl.cpp:2:", 0), 0u)
        << verdict;
    const std::string html = readFile(root + "/out/report.html");
    EXPECT_NE(html.find("<details><summary>"), std::string::npos);
    EXPECT_EQ(html.find("<b>not</b>"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;not&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(html.find(root), std::string::npos) << "the teacher's paths stay out";
}

// Writes an archive of `entries`: a name and its content, or, for a link, "->" and its target.
static void writeArchive(const std::string& path, bool zip,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
    archive* writer = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(writer);
    } else {
        archive_write_set_format_pax_restricted(writer);
        archive_write_add_filter_gzip(writer);
    }
    archive_write_open_filename(writer, path.c_str());
    for (const auto& [name, content] : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        if (content.rfind("->", 0) == 0) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, content.substr(2).c_str());
            archive_entry_set_perm(entry, 0777);
            archive_write_header(writer, entry);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, la_int64_t(content.size()));
            archive_write_header(writer, entry);
            archive_write_data(writer, content.data(), content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

class ClassArchive : public testing::TestWithParam<bool> {
    void SetUp() override {
        skipWhereAnEmulatorForbidsTheSandbox();
        keepTheCacheApart();
    }
};

TEST_P(ClassArchive, IsReadWithNothingWrittenOutsideAndNoLinkFollowed) {
    const std::string root = folderOfOwn(), work = root + "/tmp";
    fs::create_directories(work);
    writeFile(root + "/secret.cpp", rightExercise + "// " + canaryText + "\n");
    const std::string archive = root + (GetParam() ? "/class.zip" : "/class.tar.gz");
    writeArchive(archive, GetParam(),
                 {{"Ann Right_1_assignsubmission_file_/convertCvGl.cpp", rightExercise},
                  {"blank_2_3_convertCvGl.cpp", readFile(SHIPPED_EXERCISE)},
                  {"../escaped.cpp", rightExercise},
                  {"../../escaped-further/convertCvGl.cpp", rightExercise},
                  {"linked.cpp", "->" + root + "/secret.cpp"},
                  {"linked_folder", "->" + root},
                  {"linked_folder/written_through_link.cpp", rightExercise}});

    const CommandResult run = checkClass({archive, "--out", root + "/out"}, {"TMPDIR=" + work});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(verdictOf(run.out, "Ann Right"), "ok: all pictures right");
    EXPECT_EQ(verdictOf(run.out, "blank").rfind("wrong: ", 0), 0u);
    EXPECT_EQ(verdictOf(run.out, "linked_folder"), "ok: all pictures right");
    EXPECT_NE(run.out.find("3 students: 2 ok, 1 wrong"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(canaryText), std::string::npos);
    EXPECT_EQ(filesIn(root),
              (std::vector<std::string>{"_Data", "a",
                                        "class" + std::string(GetParam() ? ".zip" : ".tar.gz"),
                                        "out", "secret.cpp", "tmp"}));
    EXPECT_EQ(filesIn(work), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(fs::path(root).parent_path() / "escaped-further"));
}

INSTANTIATE_TEST_SUITE_P(ZipAndTarGz, ClassArchive, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "zip" : "tar_gz";
                         });

TEST_F(ClassCheck, WritesIntoClassResultsHereAndASecondRunReplacesItsFiles) {
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions);
    writeFile(submissions + "/first.cpp", rightExercise);
    writeFile(submissions + "/second.cpp", rightExercise);
    const std::vector<std::string> here = {
        "sh", "-c", "cd \"$0\" && exec \"$1\" \"$2\"", root, CHECK_CLASS_PROGRAM, submissions};
    ASSERT_EQ(runCommand(here).status, 0);
    EXPECT_NE(readFile(root + "/class-results/results.csv").find("\"second\""), std::string::npos);

    fs::remove(submissions + "/second.cpp");
    ASSERT_EQ(runCommand(here).status, 0);
    const std::string csv = readFile(root + "/class-results/results.csv");
    EXPECT_NE(csv.find("\"first\",\"ok\""), std::string::npos) << csv;
    EXPECT_EQ(csv.find("\"second\""), std::string::npos) << csv;
    EXPECT_EQ(readFile(root + "/class-results/report.html").find(">second<"), std::string::npos);
    EXPECT_EQ(filesIn(root + "/class-results"),
              (std::vector<std::string>{"report.html", "results.csv"}));
}

// A progress bar of this shape and count, with the minutes spent and left, whatever they are.
static std::regex barOf(const std::string& bar) {
    return std::regex(std::regex_replace(bar, std::regex(R"([\[\].])"), R"(\$&)") +
                      R"(  [0-9]+:[0-9]{2} spent, ([0-9]+:[0-9]{2}|\?:\?\?) left)");
}

TEST_F(ClassCheck, ShowsAProgressBarOnATerminal) {
    const Tree tree = makeTree(cv::Mat());
    const std::string submissions = tree.root + "/class";
    fs::create_directories(submissions);
    writeFile(submissions + "/right.cpp", rightExercise);
    writeFile(submissions + "/shipped.cpp", readFile(SHIPPED_EXERCISE));
    writeFile(submissions + "/slow.cpp", hostileSource(hostiles[0].source));
    const std::string script = tree.root + "/check";
    writeFile(script, "#!/bin/sh\nexec '" + std::string(CHECK_CLASS_PROGRAM) + "' '" + submissions +
                          "' --out '" + tree.root + "/out' --no-cache\n");
    fs::permissions(script, fs::perms::owner_all);

    const Terminal terminal = startInTerminal(script, tree, 140, 30);
    // The endless loop holds the last place open for its time.
    const std::vector<std::string> during = waitForScreen(terminal, "] 2/3  ");
    std::string shown;
    for (const std::string& line : during) {
        shown += line + "\n";
    }
    EXPECT_TRUE(std::regex_search(shown, barOf("[####################..........] 2/3"))) << shown;
    EXPECT_NE(shown.find(" spent, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    const std::vector<std::string> after = waitForScreen(terminal, "3 students: ");
    EXPECT_EQ(terminalExitStatus(terminal, 20), 0);
    shown.clear();
    for (const std::string& line : after) {
        shown += line + "\n";
    }
    EXPECT_TRUE(std::regex_search(shown, barOf("[##############################] 3/3"))) << shown;
    EXPECT_NE(
        shown.find(
            "slow     too slow: took more than 2 s of processor time while converting the picture"),
        std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("checked "), std::string::npos) << "no plain lines on a terminal";
    closeTerminal(terminal);
}

TEST_F(ClassCheck, RefusesAnArchiveThatUnpacksWithoutEnd) {
    const std::string root = folderOfOwn();
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i <= 20000; ++i) {
        many.push_back({"s" + std::to_string(i) + ".cpp", "x"});
    }
    writeArchive(root + "/many.zip", true, many);
    writeArchive(root + "/large.tar.gz", false, {{"large.cpp", std::string(600u << 20, 'x')}});
    const CommandResult tooMany = checkClass({root + "/many.zip", "--out", root + "/out"});
    EXPECT_EQ(tooMany.status, 1);
    EXPECT_NE(tooMany.out.find("the archive holds more than 20000 entries"), std::string::npos)
        << tooMany.out;
    const CommandResult tooLarge = checkClass({root + "/large.tar.gz", "--out", root + "/out"});
    EXPECT_EQ(tooLarge.status, 1);
    EXPECT_NE(tooLarge.out.find("the archive unpacks to more than 512 MiB"), std::string::npos)
        << tooLarge.out;
    EXPECT_FALSE(fs::exists(root + "/out"));
}

// ---------------------------------------------------------------------------------------------
// Archives: only what is judged is written.

// Writes an archive of files of `zeros` bytes each, streamed, so that a file of gigabytes costs
// only its compressed size on disk.
static void writeArchiveOfZeros(const std::string& path, bool zip,
                                const std::vector<std::pair<std::string, long long>>& files,
                                const std::vector<std::pair<std::string, std::string>>& small) {
    archive* writer = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(writer);
        archive_write_set_options(writer, "zip:compression-level=1");
    } else {
        archive_write_set_format_pax_restricted(writer);
        archive_write_add_filter_gzip(writer);
        archive_write_set_options(writer, "gzip:compression-level=1");
    }
    archive_write_open_filename(writer, path.c_str());
    const std::string block(1 << 20, '\0');
    const auto start = [&](const std::string& name, long long size) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, la_int64_t(size));
        archive_write_header(writer, entry);
        archive_entry_free(entry);
    };
    for (const auto& [name, content] : small) {
        start(name, (long long)content.size());
        archive_write_data(writer, content.data(), content.size());
    }
    for (const auto& [name, size] : files) {
        start(name, size);
        for (long long done = 0; done < size; done += (long long)block.size()) {
            archive_write_data(writer, block.data(),
                               size_t(std::min<long long>(size - done, (long long)block.size())));
        }
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

// Runs `script` (sh, with its arguments in "$@") where `folder` is a file system of `kib` KiB
// of its own, in a mount namespace of the test's: whatever is written there past that fails.
// Exit status 125 where no such namespace can be made.
static CommandResult inSmallFolder(const std::string& folder, int kib, const std::string& script,
                                   const std::vector<std::string>& args) {
    fs::create_directories(folder);
    std::vector<std::string> argv = {"unshare",
                                     "-rm",
                                     "sh",
                                     "-c",
                                     "mount -t tmpfs -o size=" + std::to_string(kib) +
                                         "k tmpfs \"$0\" || exit 125; " + script,
                                     folder};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv);
}

// check_class with its working folder (and its cache) in 2 MiB of their own.
static CommandResult checkClassIn2MiB(const std::string& root,
                                      const std::vector<std::string>& args) {
    std::vector<std::string> program = {CHECK_CLASS_PROGRAM};
    program.insert(program.end(), args.begin(), args.end());
    return inSmallFolder(root + "/small", 2048,
                         "export TMPDIR=\"$0\" XDG_CACHE_HOME=\"$0\"/cache; exec \"$@\" 2>&1",
                         program);
}

TEST_P(ClassArchive, WritesOnlyWhatItJudgesAndNoMoreOfItThanItsBound) {
    const std::string root = folderOfOwn();
    const std::string end = GetParam() ? ".zip" : ".tar.gz";
    // A file too large to check, a video beside a student's file, and a Moodle online text:
    // 303 MiB in all, judged in 2 MiB.
    writeArchiveOfZeros(root + "/class" + end, GetParam(),
                        {{"big.cpp", 3LL << 20}, {"notes/video.mp4", 300LL << 20}},
                        {{"notes/convertCvGl.cpp", std::string("not text\0", 9)},
                         {"Ann Text_7_assignsubmission_onlinetext_/onlinetext.html", "<p>hi</p>"}});
    const CommandResult run =
        checkClassIn2MiB(root, {root + "/class" + end, "--out", root + "/out"});
    if (run.status == 125) {
        GTEST_SKIP() << "no mount namespace of our own here: " << run.out;
    }
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(verdictOf(run.out, "big"), "no submission: over 1 MiB");
    EXPECT_EQ(verdictOf(run.out, "notes"), "no submission: not a text file");
    EXPECT_EQ(verdictOf(run.out, "Ann Text"),
              "no submission: no file handed in, only an online text");

    // A 2 GiB entry is refused before a byte of it is written.
    writeArchiveOfZeros(root + "/huge" + end, GetParam(), {{"huge.cpp", 2LL << 30}}, {});
    const CommandResult huge =
        checkClassIn2MiB(root, {root + "/huge" + end, "--out", root + "/huge-out"});
    EXPECT_EQ(huge.status, 1) << huge.out;
    EXPECT_EQ(huge.out,
              "check-class: the archive unpacks to more than 512 MiB; it is not checked\n");
    EXPECT_FALSE(fs::exists(root + "/huge-out"));
}

// ---------------------------------------------------------------------------------------------
// Verdicts kept between runs.

// The cache line of check_class's output: "From the cache: N of M verdicts (FOLDER)...".
static std::string cacheLineOf(const std::string& output) {
    for (const std::string& line : linesOf(output)) {
        if (line.rfind("From the cache: ", 0) == 0) {
            return line;
        }
    }
    return "";
}

static std::string fromTheCache(size_t kept, size_t judged, const std::string& cache) {
    return "From the cache: " + std::to_string(kept) + " of " + std::to_string(judged) +
           (judged == 1 ? " verdict (" : " verdicts (") + cache + "/pairview/class-check)";
}

// What check_class says of the students: its output without the progress, the cache line and
// where the results went.
static std::string verdictLinesOf(const std::string& output) {
    std::string said;
    for (const std::string& line : linesOf(output)) {
        if (line.rfind("checked ", 0) != 0 && line.rfind("From the cache: ", 0) != 0 &&
            line.rfind("Results: ", 0) != 0) {
            said += line + "\n";
        }
    }
    return said;
}

// The entries of a cache folder, by name, with their bytes.
static std::map<std::string, std::string> entriesOf(const std::string& cache) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(cache + "/pairview/class-check", error)) {
        entries[entry.path().filename().string()] = readFile(entry.path().string());
    }
    return entries;
}

// A class of every kind of verdict that a file earns, with all a verdict carries: a drawing and
// a hint, compiler messages, warnings, a crash's detail, and a file that is no submission.
static void writeMixedClass(const std::string& submissions) {
    fs::create_directories(submissions + "/folder_student/pairview_blank");
    writeFile(submissions + "/right.cpp", rightExercise);
    writeFile(submissions + "/shipped.cpp", readFile(SHIPPED_EXERCISE));
    writeFile(submissions + "/warns.cpp", withMapping("fromI = H - 1 - i;", "fromK = k;") +
                                              "static int neverCalled() { return 1; }\n");
    writeFile(submissions + "/broken.cpp", rightExercise + "this is no C++\n");
    writeFile(submissions + "/crashes.cpp",
              replaced(rightExercise, "std::memcpy(scratch,",
                       "*(volatile int*)nullptr = 0; std::memcpy(scratch,"));
    writeFile(submissions + "/folder_student/pairview_blank/convertCvGl.cpp",
              withMapping("fromI = i;", "fromK = N - 1 - k;"));
    writeFile(submissions + "/not_text.cpp", std::string("not text\0", 9));
}

TEST_F(ClassCheck, ASecondRunGivesTheKeptVerdictsAndJudgesOnlyWhatChanged) {
    const std::string root = folderOfOwn(), submissions = root + "/class", cache = root + "/cache";
    writeMixedClass(submissions);
    const std::vector<std::string> inCache = {"XDG_CACHE_HOME=" + cache};
    const CommandResult first = checkClass({submissions, "--out", root + "/first"}, inCache);
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(cacheLineOf(first.out), fromTheCache(0, 6, cache)) << first.out;
    EXPECT_NE(first.out.find("7 students: 1 ok, 3 wrong, 1 does not compile, 1 crashed, 1 no "
                             "submission"),
              std::string::npos)
        << first.out;
    EXPECT_EQ(entriesOf(cache).size(), 6u);

    const CommandResult second = checkClass({submissions, "--out", root + "/second"}, inCache);
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(cacheLineOf(second.out), fromTheCache(6, 6, cache)) << second.out;
    EXPECT_EQ(readFile(root + "/second/results.csv"), readFile(root + "/first/results.csv"));
    EXPECT_EQ(readFile(root + "/second/report.html"), readFile(root + "/first/report.html"));
    EXPECT_EQ(verdictLinesOf(second.out), verdictLinesOf(first.out));

    // One file right now, one with a comment more: both judged again, the rest kept.
    writeFile(submissions + "/shipped.cpp", rightExercise + "// now right\n");
    writeFile(submissions + "/warns.cpp", readFile(submissions + "/warns.cpp") + "// again\n");
    const CommandResult third = checkClass({submissions, "--out", root + "/third"}, inCache);
    ASSERT_EQ(third.status, 0) << third.out;
    EXPECT_EQ(cacheLineOf(third.out), fromTheCache(4, 6, cache)) << third.out;
    EXPECT_EQ(verdictOf(third.out, "shipped"), "ok: all pictures right");
    EXPECT_EQ(verdictOf(third.out, "warns"), verdictOf(first.out, "warns"));
    EXPECT_EQ(verdictOf(third.out, "right"), "ok: all pictures right");

    // --no-cache judges every file and leaves the cache as it was.
    const std::map<std::string, std::string> kept = entriesOf(cache);
    const CommandResult fresh =
        checkClass({submissions, "--out", root + "/fresh", "--no-cache"}, inCache);
    ASSERT_EQ(fresh.status, 0) << fresh.out;
    EXPECT_EQ(cacheLineOf(fresh.out), "") << fresh.out;
    EXPECT_EQ(readFile(root + "/fresh/results.csv"), readFile(root + "/third/results.csv"));
    EXPECT_EQ(readFile(root + "/fresh/report.html"), readFile(root + "/third/report.html"));
    EXPECT_EQ(entriesOf(cache), kept);
}

// A judge built anew, with the same kit, never gives a verdict that another build kept: here a
// copy of check_class that differs by one byte past its end, which changes nothing it does.
TEST_F(ClassCheck, AnotherBuildOfTheCheckNeverGivesTheVerdictsThisOneKept) {
    const std::string root = folderOfOwn(), submissions = root + "/class", cache = root + "/cache";
    fs::create_directories(submissions);
    writeFile(submissions + "/right.cpp", rightExercise);
    writeFile(submissions + "/shipped.cpp", readFile(SHIPPED_EXERCISE));
    const std::vector<std::string> inCache = {"XDG_CACHE_HOME=" + cache};
    ASSERT_EQ(checkClass({submissions, "--out", root + "/first"}, inCache).status, 0);

    fs::create_directories(root + "/bin");
    const std::string copy = root + "/bin/check_class";
    writeFile(copy, readFile(CHECK_CLASS_PROGRAM) + std::string(1, '\0'));
    fs::permissions(copy, fs::perms::owner_all);
    fs::copy(fs::path(CHECK_CLASS_PROGRAM).parent_path() / "kit", root + "/bin/kit");
    for (const char* run : {"other", "again"}) {
        const CommandResult other =
            runCommand({"env", "XDG_CACHE_HOME=" + cache, "sh", "-c", "exec \"$0\" \"$@\" 2>&1",
                        copy, submissions, "--out", root + "/" + run});
        ASSERT_EQ(other.status, 0) << other.out;
        EXPECT_EQ(cacheLineOf(other.out),
                  fromTheCache(std::string(run) == "other" ? 0 : 2, 2, cache))
            << other.out;
        EXPECT_EQ(readFile(root + "/" + run + "/results.csv"),
                  readFile(root + "/first/results.csv"));
    }
}

// An entry damaged each way, in place of every entry of a class checked once.
struct Damage {
    const char* name;
    void (*apply)(const fs::path& entry, const fs::path& other);
};

static void rehashed(const fs::path& entry, void (*change)(nlohmann::json&)) {
    const std::string bytes = readFile(entry.string());
    nlohmann::json body = nlohmann::json::from_cbor(bytes.substr(65));
    change(body);
    const std::vector<std::uint8_t> cbor = nlohmann::json::to_cbor(body);
    const std::string encoded(cbor.begin(), cbor.end());
    writeFile(entry.string(), sha256Of(encoded) + "\n" + encoded);
}

static const Damage damages[] = {
    {"cut in half", [](const fs::path& entry,
                       const fs::path&) { fs::resize_file(entry, fs::file_size(entry) / 2); }},
    {"emptied", [](const fs::path& entry, const fs::path&) { fs::resize_file(entry, 0); }},
    {"a byte changed in the middle",
     [](const fs::path& entry, const fs::path&) {
         std::string bytes = readFile(entry.string());
         bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
         writeFile(entry.string(), bytes);
     }},
    {"a letter of its words changed",
     [](const fs::path& entry, const fs::path&) {
         std::string bytes = readFile(entry.string());
         // Past the field's name and the length before its words.
         const size_t words = bytes.find("reason") + 6 + 3;
         bytes[words] = bytes[words] == 'X' ? 'Y' : 'X';
         writeFile(entry.string(), bytes);
     }},
    {"a folder in its place",
     [](const fs::path& entry, const fs::path&) {
         fs::remove(entry);
         fs::create_directory(entry);
     }},
    {"a pipe that nobody writes",
     [](const fs::path& entry, const fs::path&) {
         fs::remove(entry);
         mkfifo(entry.c_str(), 0600);
     }},
    {"a link to another entry",
     [](const fs::path& entry, const fs::path& other) {
         fs::remove(entry);
         fs::create_symlink(other, entry);
     }},
    {"another entry's bytes",
     [](const fs::path& entry, const fs::path& other) {
         writeFile(entry.string(), readFile(other.string()));
     }},
    {"whole, from a build whose verdict has other fields",
     [](const fs::path& entry, const fs::path&) {
         rehashed(entry, [](nlohmann::json& body) {
             body.erase("kind");
             body["confidence"] = 1;
         });
     }},
    {"whole, with a number where words belong",
     [](const fs::path& entry, const fs::path&) {
         rehashed(entry, [](nlohmann::json& body) { body["reason"] = 7; });
     }},
    {"whole, with a picture that is no PNG",
     [](const fs::path& entry, const fs::path&) {
         rehashed(entry, [](nlohmann::json& body) {
             if (body["drawing"].is_binary()) {
                 body["drawing"] = nlohmann::json::binary({1, 2, 3});
             } else {
                 body["verdict"] = "splendid";
             }
         });
     }},
};

TEST_F(ClassCheck, ADamagedOrUnreadableEntryIsNoVerdictAndTheFileIsJudgedAgain) {
    const std::string root = folderOfOwn(), submissions = root + "/class", pristine = root + "/c";
    fs::create_directories(submissions);
    writeFile(submissions + "/right.cpp", rightExercise);
    writeFile(submissions + "/shipped.cpp", readFile(SHIPPED_EXERCISE));
    const CommandResult first =
        checkClass({submissions, "--out", root + "/first"}, {"XDG_CACHE_HOME=" + pristine});
    ASSERT_EQ(first.status, 0) << first.out;
    const fs::path entries = pristine + "/pairview/class-check";
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(entries)) {
        kept.push_back(entry.path().filename());
    }
    ASSERT_EQ(kept.size(), 2u);

    int number = 0;
    for (const Damage& damage : damages) {
        const std::string cache = root + "/damaged" + std::to_string(number++);
        fs::copy(pristine, cache, fs::copy_options::recursive);
        const fs::path folder = cache + "/pairview/class-check";
        damage.apply(folder / kept[0], folder / kept[1]);
        damage.apply(folder / kept[1], pristine / fs::path("pairview/class-check") / kept[0]);
        const CommandResult run =
            checkClass({submissions, "--out", cache + "/out"}, {"XDG_CACHE_HOME=" + cache});
        ASSERT_EQ(run.status, 0) << damage.name << ": " << run.out;
        EXPECT_EQ(cacheLineOf(run.out).rfind(fromTheCache(0, 2, cache), 0), 0u)
            << damage.name << ": " << run.out;
        EXPECT_EQ(readFile(cache + "/out/results.csv"), readFile(root + "/first/results.csv"))
            << damage.name;
        EXPECT_EQ(readFile(cache + "/out/report.html"), readFile(root + "/first/report.html"))
            << damage.name;
    }
}

TEST_F(ClassCheck, ACacheThatCannotBeWrittenOrIsFullStillGivesTheRightVerdicts) {
    const std::string root = folderOfOwn(), submissions = root + "/class";
    writeMixedClass(submissions);
    const CommandResult fresh = checkClass({submissions, "--out", root + "/fresh", "--no-cache"});
    ASSERT_EQ(fresh.status, 0) << fresh.out;

    // Where the cache folder would be, a file: no folder can be made there.
    writeFile(root + "/a-file", "");
    const std::string cannot = " (" + root +
                               "/a-file/pairview/class-check); it cannot be written, "
                               "and the new verdicts are not kept";
    for (const char* run : {"first", "second"}) {
        const CommandResult unwritable = checkClass({submissions, "--out", root + "/" + run},
                                                    {"XDG_CACHE_HOME=" + root + "/a-file"});
        ASSERT_EQ(unwritable.status, 0) << unwritable.out;
        EXPECT_EQ(cacheLineOf(unwritable.out), "From the cache: 0 of 6 verdicts" + cannot)
            << unwritable.out;
        EXPECT_EQ(readFile(root + "/" + run + "/results.csv"),
                  readFile(root + "/fresh/results.csv"));
    }

    // A cache on a file system that is full after a few entries: what was kept is right, and
    // the rest is judged again.
    const CommandResult full = inSmallFolder(
        root + "/full", 64,
        "for run in 1 2; do XDG_CACHE_HOME=\"$0\" \"$1\" \"$2\" --out \"$3\"$run 2>&1; done",
        {CHECK_CLASS_PROGRAM, submissions, root + "/full-out"});
    if (full.status == 125) {
        GTEST_SKIP() << "no mount namespace of our own here: " << full.out;
    }
    ASSERT_EQ(full.status, 0) << full.out;
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(full.out)) {
        if (line.rfind("From the cache: ", 0) == 0) {
            lines.push_back(line);
        }
    }
    ASSERT_EQ(lines.size(), 2u) << full.out;
    EXPECT_EQ(lines[0], "From the cache: 0 of 6 verdicts (" + root +
                            "/full/pairview/class-check); it cannot be written, and the new "
                            "verdicts are not kept");
    EXPECT_EQ(lines[1].rfind("From the cache: 0 of", 0), std::string::npos) << "some were kept";
    EXPECT_NE(lines[1].find("; it cannot be written"), std::string::npos) << "not all were kept";
    for (const char* run : {"1", "2"}) {
        EXPECT_EQ(readFile(root + "/full-out" + run + "/results.csv"),
                  readFile(root + "/fresh/results.csv"))
            << run;
    }
}

// The cache holds no more than its bound: the entries used longest ago go first, however long
// ago they were written.
TEST_F(ClassCheck, TheCacheKeepsToItsBoundAndRemovesTheEntriesUsedLongestAgo) {
    const std::string root = folderOfOwn(), submissions = root + "/class", cache = root + "/cache";
    const fs::path folder = cache + "/pairview/class-check";
    fs::create_directories(submissions);
    writeFile(submissions + "/right.cpp", rightExercise);
    const std::vector<std::string> inCache = {"XDG_CACHE_HOME=" + cache};
    ASSERT_EQ(checkClass({submissions, "--out", root + "/out"}, inCache).status, 0);
    ASSERT_EQ(entriesOf(cache).size(), 1u);
    const fs::path entry = fs::directory_iterator(folder)->path();

    // Three older entries of 400 KiB, and the class's own entry the oldest of all.
    const auto daysAgo = [](int days) {
        return fs::file_time_type::clock::now() - std::chrono::hours(24 * days);
    };
    for (int days : {30, 20, 10}) {
        const fs::path older = folder / ("older" + std::to_string(days) + ".verdict");
        writeFile(older.string(), std::string(400 * 1024, 'x'));
        fs::last_write_time(older, daysAgo(days));
    }
    fs::last_write_time(entry, daysAgo(40));

    const CommandResult run =
        checkClass({submissions, "--out", root + "/out", "--cache-size", "1"}, inCache);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(cacheLineOf(run.out), fromTheCache(1, 1, cache)) << run.out;
    std::vector<std::string> left;
    long long held = 0;
    for (const auto& [name, bytes] : entriesOf(cache)) {
        left.push_back(name);
        held += (long long)bytes.size();
    }
    EXPECT_EQ(left, (std::vector<std::string>{entry.filename().string(), "older10.verdict",
                                              "older20.verdict"}));
    EXPECT_LE(held, 1024 * 1024);
}

TEST(ClassCheckArguments, SaysInOneLineWhyItCannotRun) {
    const std::string root = folderOfOwn();
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{root + "/nothing-here"}, 1, "check-class: there are no submissions at "},
        {{}, 2, "usage: scripts/check-class SUBMISSIONS [--out DIR]"},
        {{root, "--colour"}, 2, "usage: "},
        {{root, root}, 2, "usage: "},
        {{root, "--cache-size", "lots"}, 2, "usage: "},
    };
    for (const auto& one : cases) {
        const CommandResult run = checkClass(one.args);
        EXPECT_EQ(run.status, one.status) << run.out;
        EXPECT_EQ(run.out.rfind(one.says, 0), 0u) << run.out;
    }
}

TEST_F(ClassCheck, WithoutASandboxSaysSoAndChecksNothing) {
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions);
    writeFile(submissions + "/right.cpp", rightExercise);
    // Started where no user namespace can be made, as under a kernel or AppArmor that forbids
    // them, the check must not run the students' code some other way.
    // bubblewrap's own words too, where it refuses the option (before 0.8: Debian 11's).
    const CommandResult run = runCommand(
        {"sh", "-c", "exec \"$0\" \"$@\" 2>&1", "bwrap", "--dev-bind", "/", "/", "--unshare-user",
         "--disable-userns", "--", "sh", "-c", "exec \"$0\" \"$@\" 2>&1", CHECK_CLASS_PROGRAM,
         submissions, "--out", root + "/out"});
    if (run.out.find("--disable-userns") != std::string::npos) {
        GTEST_SKIP() << "this bubblewrap cannot forbid user namespaces: " << run.out;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    EXPECT_EQ(run.out.rfind("check-class: the sandbox cannot start (", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("sudo sysctl "), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(root + "/out"));
}

// ---------------------------------------------------------------------------------------------
// Learning platforms' downloads, and their gradebooks filled in.

// A class as Moodle (in folders and flat) and Canvas download it, beside a plain file.
static std::string platformClass(const std::string& root) {
    const std::string submissions = root + "/class", shipped = readFile(SHIPPED_EXERCISE);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Ben Roth_4720_assignsubmission_file_/pairview_blank/convertCvGl.cpp", rightExercise},
        {"Ben Roth_4720_assignsubmission_onlinetext_/onlinetext.html", "<p>done</p>"},
        {"Cleo Diaz_4721_assignsubmission_file_convertCvGl.cpp", shipped},
        {"Cleo Diaz_4721_assignsubmission_onlinetext_onlinetext.html", "<p>see file</p>"},
        {"Dan Eck_4722_assignsubmission_onlinetext_/onlinetext.html", "<p>no code</p>"},
        {"fischerida_5001_9001_convertCvGl.cpp", shipped},
        {"fischerida_5001_9002_convertCvGl-1.cpp", rightExercise},
        {"gomezluis_LATE_5002_9003_convertCvGl.cpp", rightExercise},
        {"hallann_late_5003_9004_notes.txt", "not code"},
        {"plain_student.cpp", rightExercise},
    };
    for (const auto& [name, text] : files) {
        fs::create_directories((fs::path(submissions) / name).parent_path());
        writeFile(submissions + "/" + name, text);
    }
    return submissions;
}

TEST_F(ClassCheck, GivesOneRowPerStudentOfAMoodleOrCanvasDownload) {
    const std::string root = folderOfOwn();
    const CommandResult run = checkClass({platformClass(root), "--out", root + "/out"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(verdictOf(run.out, "Ben Roth"), "ok: all pictures right");
    EXPECT_EQ(verdictOf(run.out, "Cleo Diaz").rfind("wrong: ", 0), 0u) << run.out;
    EXPECT_EQ(verdictOf(run.out, "Dan Eck"),
              "no submission: no file handed in, only an online text");
    EXPECT_EQ(verdictOf(run.out, "fischerida"), "ok: all pictures right") << "the resubmission";
    EXPECT_EQ(verdictOf(run.out, "gomezluis"), "ok: all pictures right");
    EXPECT_EQ(verdictOf(run.out, "hallann"), "no submission: no .cpp file handed in");
    EXPECT_EQ(verdictOf(run.out, "plain_student"), "ok: all pictures right");
    EXPECT_NE(run.out.find("\n7 students: 4 ok, 1 wrong, 2 no submission"), std::string::npos)
        << run.out;

    const std::string csv = readFile(root + "/out/results.csv");
    for (const char* row :
         {"\"Ben Roth_4720_assignsubmission_file_\",\"ok\",14,14,\"all pictures right\",\"Ben "
          "Roth\",\"4720\",\"\",\"\"\r\n",
          "\"Dan Eck_4722_assignsubmission_onlinetext_\",\"no submission\",0,14,\"no file handed "
          "in, only an online text\",\"Dan Eck\",\"4722\",\"no submission\",\"no submission\"\r\n",
          "\"gomezluis_LATE_5002_9003_convertCvGl\",\"ok\",14,14,\"all pictures right\","
          "\"gomezluis\",\"5002\",\"\",\"\"\r\n",
          "\"plain_student\",\"ok\",14,14,\"all pictures "
          "right\",\"plain_student\",\"\",\"\",\"\"\r\n"}) {
        EXPECT_NE(csv.find(row), std::string::npos) << row << "\nin\n" << csv;
    }
    EXPECT_LT(csv.find("\"Ben Roth"), csv.find("\"Cleo Diaz")) << "sorted by name";
}

// A gradebook row of cells, quoted as the platforms write them.
static const char* const moodleHeader =
    "\"Identifier\",\"Full name\",\"Email address\",\"Status\",\"Grade\",\"Maximum Grade\","
    "\"Grade can be changed\",\"Last modified (submission)\",\"Online text\",\"Last modified "
    "(grade)\",\"Feedback comments\"\r\n";

static std::string moodleRow(const std::string& id, const std::string& name,
                             const std::string& grade, const std::string& feedback) {
    return "\"Participant " + id + "\",\"" + name + "\",\"" + id +
           "@example.org\",\"Submitted for grading\"," + grade +
           ",\"10.00\",\"Yes\",\"Monday, 21 December 2026, 9:00 AM\",\"\",\"-\"," + feedback +
           "\r\n";
}

TEST_F(ClassCheck, FillsInAMoodleWorksheetAndNothingElse) {
    const std::string root = folderOfOwn(), worksheet = root + "/worksheet.csv";
    writeFile(worksheet, std::string("\xEF\xBB\xBF") + moodleHeader +
                             moodleRow("4720", "Ben Roth", "\"\"", "\"\"") +
                             moodleRow("4721", "Cleo Diaz", "", "") +
                             moodleRow("4722", "Dan Eck", "\"\"", "\"\"") +
                             moodleRow("4799", "Not Downloaded", "\"7.00\"", "\"=kept as is\""));
    const CommandResult run =
        checkClass({platformClass(root), "--out", root + "/out", "--gradebook", worksheet});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Grades: " + root +
                           "/out/gradebook.csv, 3 students filled in, to upload to Moodle"),
              std::string::npos)
        << run.out;
    // The feedback is what the self-check page says, in HTML as Moodle keeps its comments: the
    // line, the hint on its own, how many pictures came out right.
    const std::string cleo = verdictOf(run.out, "Cleo Diaz");
    const size_t hint = cleo.find("; hint: ");
    ASSERT_NE(hint, std::string::npos) << cleo;
    const std::string cleoFeedback =
        "<p class=\"verdict bad\">wrong</p><p>" + htmlEscaped(cleo.substr(7, hint - 7)) +
        "</p><p>Hint: " + htmlEscaped(cleo.substr(hint + 8)) + "</p><p>0 of 14 pictures right.</p>";
    EXPECT_EQ(readFile(root + "/out/gradebook.csv"),
              std::string("\xEF\xBB\xBF") + moodleHeader +
                  moodleRow("4720", "Ben Roth", "\"10.00\"",
                            "\"<p class=\"\"verdict ok\"\">ok</p><p>all pictures right</p><p>14 "
                            "of 14 pictures right.</p>\"") +
                  moodleRow("4721", "Cleo Diaz", "\"0.00\"", csvCell(cleoFeedback)) +
                  moodleRow("4722", "Dan Eck", "\"0.00\"",
                            "\"<p class=\"\"verdict bad\"\">no submission</p><p>no file handed "
                            "in, only an online text</p><p>0 of 14 pictures right.</p>\"") +
                  moodleRow("4799", "Not Downloaded", "\"7.00\"", "\"=kept as is\""));
    EXPECT_EQ(readFile(worksheet).substr(3, 12), "\"Identifier\"") << "the given file stays";
}

static const char* const canvasExport =
    "Student,ID,SIS User ID,SIS Login ID,Section,Pixel order exercise (4242),Other homework "
    "(4243),Current Points\n"
    "    Points Possible,,,,,12.00,5.00,(read only)\n"
    "\"Fischer, Ida\",5001,,,Section A,,4.00,4\n"
    "\"Gomez, Luis\",5002,,,Section A,3,,0\n"
    "\"Hall, Ann\",5003,,,Section A,8.00,,8\n"
    "\"Roth, Ben\",6001,,,Section B,,,";

TEST_F(ClassCheck, FillsInTheChosenColumnOfACanvasGradebook) {
    const std::string root = folderOfOwn(), gradebook = root + "/export.csv";
    writeFile(gradebook, canvasExport);
    const CommandResult run = checkClass({platformClass(root), "--out", root + "/out",
                                          "--gradebook", gradebook, "--assignment", "Pixel"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(readFile(root + "/out/gradebook.csv"),
              "Student,ID,SIS User ID,SIS Login ID,Section,Pixel order exercise (4242),Other "
              "homework (4243),Current Points\n"
              "    Points Possible,,,,,12.00,5.00,(read only)\n"
              "\"Fischer, Ida\",5001,,,Section A,\"12.00\",4.00,4\n"
              "\"Gomez, Luis\",5002,,,Section A,\"12.00\",,0\n"
              "\"Hall, Ann\",5003,,,Section A,\"0.00\",,8\n"
              "\"Roth, Ben\",6001,,,Section B,,,");
    // Canvas's import takes no comments: the feedback goes beside it, a row for each student
    // graded, in the gradebook's order, in the page's words as plain text.
    EXPECT_NE(run.out.find("Feedback: " + root +
                           "/out/feedback.csv, for each student's comment "
                           "(Canvas's gradebook import takes grades only)"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(readFile(root + "/out/feedback.csv"),
              "name,id,feedback\r\n"
              "\"fischerida\",\"5001\",\"ok\nall pictures right\n14 of 14 pictures right.\"\r\n"
              "\"gomezluis\",\"5002\",\"ok\nall pictures right\n14 of 14 pictures right.\"\r\n"
              "\"hallann\",\"5003\",\"no submission\nno .cpp file handed in\n0 of 14 pictures "
              "right.\"\r\n");
}

TEST(ClassCheckArguments, RefusesAGradebookItCannotFillInAndWritesNothing) {
    const std::string root = folderOfOwn(), submissions = platformClass(root);
    const std::string twoAssignments = std::regex_replace(
        canvasExport, std::regex("Other homework \\(4243\\)"), "Pixel order again (4244)");
    const struct {
        std::string file, content, assignment, says;
    } cases[] = {
        {"roster.csv", "name,mail\nBen,ben@example.org\n", "",
         "neither a Moodle grading worksheet (columns Identifier and Grade) nor a Canvas "
         "gradebook export (columns Student and ID)"},
        {"broken.csv", std::string(moodleHeader) + "\"Participant 1,\"x\n", "", "not a CSV file"},
        {"two.csv", twoAssignments, "",
         "2 assignment columns (Pixel order exercise (4242), Pixel order again (4244)): choose "
         "one with --assignment NAME"},
        {"two.csv", twoAssignments, "Pixel order",
         "2 assignment columns start with \"Pixel order\""},
        {"canvas.csv", canvasExport, "Essay", "no assignment column starts with \"Essay\""},
        {"missing.csv", "", "", "cannot read it"},
    };
    for (const auto& one : cases) {
        const std::string path = root + "/" + one.file;
        if (!one.content.empty()) {
            writeFile(path, one.content);
        }
        std::vector<std::string> args = {submissions, "--out", root + "/out", "--gradebook", path};
        if (!one.assignment.empty()) {
            args.insert(args.end(), {"--assignment", one.assignment});
        }
        const CommandResult run = checkClass(args);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        EXPECT_EQ(run.out.rfind("check-class: the gradebook " + path + ": ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(one.says), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(root + "/out")) << one.file;
    }
}

// ---------------------------------------------------------------------------------------------
// The outputs' escaping, on hostile texts.

TEST(ClassCheckOutputs, CsvCellsAreQuotedAndFormulasNeutralised) {
    const std::pair<std::string, std::string> cells[] = {
        {"plain", "\"plain\""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=1+2", "\"'=1+2\""},
        {"+1", "\"'+1\""},
        {"-1", "\"'-1\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},
        {"\rx", "\"'\rx\""},
        {"two\nlines", "\"two\nlines\""},
        {"Zoë", "\"Zoë\""},
        {std::string("bad \xff byte"), "\"bad \xEF\xBF\xBD byte\""},
    };
    for (const auto& [text, cell] : cells) {
        EXPECT_EQ(csvCell(text), cell) << text;
    }
}

// The kinds the summary counts, on the words the judge says: the rules that come first win, and
// of rows, columns and channels the one a hint names first.
TEST(ClassCheckOutputs, GroupsEachMistakeIntoTheKindItsWordsName) {
    const std::string at = "4 x 2, three channels: wrong at row 0, column 0, channel 0 (blue): "
                           "expected 219, from row 1, column 0, channel 2 (red); found 152, from "
                           "row 0, column 0, channel 2 (red); hint: ";
    const std::string picture = "4 x 2, three channels: wrong: ";
    const struct {
        const char* verdict;
        std::string reason, kind;
    } cases[] = {
        {"wrong",
         picture + "changes the picture's header (width 4 became 2); hint: write into "
                   "imageData only",
         "header"},
        {"wrong", at + "changes the picture's header: nChannels became 1", "header"},
        {"wrong", at + "the result depends on the pictures converted before: a buffer sized once",
         "across calls"},
        {"wrong", at + "converting twice does not give back the picture: rows 0 and 1",
         "across calls"},
        {"wrong",
         picture + "converting twice does not give the picture back; hint: not its own "
                   "inverse",
         "across calls"},
        {"wrong",
         picture + "writes past the end of a buffer of 24 bytes that it allocated while "
                   "converting an earlier picture (4 x 2, three channels) and kept; hint: the "
                   "result depends on the pictures converted before: something is kept",
         "across calls"},
        {"wrong",
         picture + "writes past the end of a buffer of 24 bytes that it allocated; hint: "
                   "an index into that buffer goes past its end",
         "memory"},
        {"wrong",
         picture + "writes past the last row (row 2); hint: the row loop goes one row "
                   "too far; it must stop at i < H",
         "memory"},
        {"wrong", at + "reads outside the picture (an index out of range)", "memory"},
        {"wrong",
         "321 x 241, the demo card: wrong at row 68, column 0, channel 0 (blue): expected 3; "
         "found 9; hint: the fault shows only on pictures this large (rows of 963 bytes, "
         "232324 "
         "bytes in all): every small picture is right; look for an offset",
         "large pictures"},
        {"wrong",
         picture + "writes 3 bytes past the end of a buffer of 24 bytes; hint: 24 is "
                   "width * nChannels, a row of 32 bytes takes widthStep",
         "memory"},
        {"wrong", at + "rows not mirrored and channels not reversed", "rows"},
        {"wrong", at + "channels 1 and 2 of every pixel stayed where they were; rows are right",
         "channels"},
        // The pictures a mistake shows on say where, not what, whatever names them.
        {"wrong",
         at + "on pictures of one column (every other picture is right) the rows stayed where "
              "they were",
         "rows"},
        {"wrong",
         at + "on pictures of four channels (every other picture is right) the pixels came with "
              "their channels in the order 2, 1, 0 and 3",
         "channels"},
        {"wrong",
         at + "on pictures with rows longer than 4096 bytes (every other picture is right) "
              "columns 1365 and 1366 stayed where they were",
         "columns"},
        {"wrong",
         at + "on pictures with padded rows, but for 7 x 1, one row (every other picture is "
              "right), every pixel stayed where it was; row i must take row H - 1 - i",
         "rows"},
        {"wrong", at + "columns mirrored as well: pixel j was taken from column W - 1 - j",
         "columns"},
        {"wrong", at + "widthStep ignored: the rows were taken as width * nChannels bytes", "rows"},
        {"wrong", at + "nothing moved: the picture came back as it was. Row i takes row H - 1 - i",
         "rows"},
        {"wrong", at + "converted in place without a copy: read every byte from the copy", "other"},
        {"wrong", "handed back more bytes than the pictures hold", "other"},
        {"crashed", "SIGSEGV while converting the picture 4 x 2: x; hint: rows", "crashed"},
        {"too slow", "took more than 10 s of processor time", "too slow"},
        {"no submission", "no .cpp file handed in", "no submission"},
        {"ok", "all pictures right", ""},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(kindOfMistake(plainVerdict(one.verdict, one.reason)), one.kind) << one.reason;
    }
}

// Where a run stopped, as the judge's last words in the reason say it: what the program wrote as
// it died comes before them, even where it says the same, and how the others came out after.
TEST(ClassCheckOutputs, SaysWhereARunStoppedInTheJudgesWords) {
    const std::string photo = "SIGSEGV while converting the picture 4001 x 3000, a photo";
    const struct {
        const char* verdict;
        std::string reason, where;
    } cases[] = {
        {"crashed", photo + "; crashes on pictures as large as a photo; the others are right",
         "on pictures as large as a photo"},
        {"crashed",
         "SIGABRT while converting the picture 5 x 3, one channel: said; crashes on every "
         "picture; crashes on pictures of one channel; some of the others are wrong too",
         "on pictures of one channel"},
        {"crashed",
         "exit status 3 while converting the picture 5 x 3, one channel; crashes on 5 x 3, one "
         "channel; 4 x 2, three channels; the others tried are right; 2 pictures were not "
         "reached in the time the check has",
         "on 5 x 3, one channel; 4 x 2, three channels"},
        {"crashed", photo + "; crashes on every picture", "on every picture"},
        {"crashed",
         "SIGABRT while converting the picture 5 x 3, one channel: it indexes a std::vector past "
         "its size; crashes on pictures of one channel; of the others, the first wrong is 5 x 3, "
         "four channels: wrong at row 0; hint: three channels assumed",
         "on pictures of one channel"},
        {"crashed",
         "SIGABRT while converting the picture 1 x 6, one column: it indexes a std::vector past "
         "its size; crashes on 4 x 2, three channels, on 1 x 6, one column; converted alone, "
         "first of all, each picture it crashes on after others comes out right, so the crash "
         "depends on the pictures converted before (something kept): it crashed on 1 x 6, one "
         "column after 7 x 1, one row",
         "after other pictures"},
        {"too slow",
         "took more than 3 s of processor time, where the right conversion takes 23 ms here, while "
         "converting "
         "the picture 4001 x 3000, a photo; takes too long on pictures as large as a photo; "
         "1 picture was not reached in the time the check has",
         "on pictures as large as a photo"},
        {"too much memory",
         "needed more than 512 MiB: " + photo +
             ": std::bad_alloc; crashes on pictures as "
             "large as a photo",
         "on pictures as large as a photo"},
        {"too slow", "took more than 10 s of processor time",
         "took more than 10 s of processor time"},
        {"crashed", "the sandbox could not start: bwrap: no permission",
         "the sandbox could not start"},
        {"crashed", "the conversions handed nothing back", "the conversions handed nothing back"},
        {"wrong", "4 x 2, three channels: wrong: x; hint: crashes on rows", ""},
        {"does not compile", "convertCvGl.cpp:1:1: error: x; crashes on y", ""},
        {"ok", "all pictures right", ""},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(whereItStopped(plainVerdict(one.verdict, one.reason)), one.where) << one.reason;
    }
}

// Every student is in the report once, whatever their verdict and its words, and every link
// of the chart and the summary leads to a place in the page.
TEST(ClassCheckOutputs, TheReportHoldsEveryStudentOnceAndEveryLinkLeadsSomewhere) {
    const std::pair<const char*, std::string> verdicts[] = {
        {"ok", "all pictures right"},
        {"wrong", "4 x 2, three channels: wrong at row 0: x; hint: widthStep ignored: y"},
        {"crashed", "SIGSEGV while converting the picture 4 x 2; crashes on every picture"},
        {"crashed", ""},
        {"crashed", ": nothing before the words"},
        {"too slow", "took more than 10 s of processor time"},
        {"does not compile", "convertCvGl.cpp:1:1: error: x"},
        {"a verdict of no list", "x"},
    };
    // The whole table, and its last three alone: a class with no ok and no wrong one.
    for (size_t from : {size_t(0), std::size(verdicts) - 3}) {
        std::vector<Verdict> classOf;
        for (size_t at = from; at < std::size(verdicts); ++at) {
            classOf.push_back(plainVerdict(verdicts[at].first, verdicts[at].second));
            classOf.back().name = "student " + std::to_string(classOf.size());
        }
        const std::string report = reportHtml(classOf, "limits");
        for (size_t number = 1; number <= classOf.size(); ++number) {
            const std::string id = "id=\"student-" + std::to_string(number) + "\"";
            const size_t first = report.find(id);
            EXPECT_NE(first, std::string::npos) << id;
            EXPECT_EQ(report.find(id, first + 1), std::string::npos) << id;
        }
        const std::regex link("href=\"#([^\"]+)\"");
        size_t links = 0;
        for (std::sregex_iterator at(report.begin(), report.end(), link), end; at != end; ++at) {
            ++links;
            EXPECT_NE(report.find(" id=\"" + (*at)[1].str() + "\""), std::string::npos)
                << (*at)[0] << " of " << classOf.size();
        }
        EXPECT_GE(links, classOf.size());
    }
}

TEST(ClassCheckOutputs, TerminalLinesCarryNoControlCharacters) {
    EXPECT_EQ(forTerminal("evil\033]0;title\007\033[2J\r\nname Zoë \xff"),
              "evil?]0;title??[2J??name Zoë \xEF\xBF\xBD");
}

TEST(ClassCheckOutputs, HtmlEscapesEveryMarkupCharacter) {
    EXPECT_EQ(htmlEscaped("<a href=\"x\" onclick='y'>&</a>"),
              "&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;&lt;/a&gt;");
}

// ---------------------------------------------------------------------------------------------
// The report, as a browser shows it.

// A faulty student's GL window is shown beside the right one, and only where it differs: a
// wrong conversion whose demo card comes out right, and an ok one, show no card.
TEST_F(ClassCheckReport, ShowsAStudentsPictureBesideTheRightOneOnlyWhereItDiffers) {
    const std::string browser = chromiumProgram();
    if (browser.empty()) {
        GTEST_SKIP() << "no Chromium";
    }
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions);
    writeFile(submissions + "/right.cpp", rightExercise);
    writeFile(submissions + "/shipped.cpp", readFile(SHIPPED_EXERCISE));
    fs::copy_file(std::string(ATTEMPTS_DIR) + "/swap_red_blue.cpp",
                  submissions + "/swap_red_blue.cpp");
    ASSERT_EQ(checkClass({submissions, "--out", root + "/out"}).status, 0);

    // Tall enough for the whole report, in any release's fonts.
    std::vector<std::string> command = headlessChromium(browser, root + "/profile", "1400,2400");
    command.insert(command.end(),
                   {"--screenshot=" + root + "/report.png", "file://" + root + "/out/report.html"});
    runCommand(command);
    const cv::Mat page = cv::imread(root + "/report.png");
    ASSERT_FALSE(page.empty());

    // The shipped exercise leaves the GL window showing the card upside down with red and blue
    // exchanged; to its right, the card as it should be, and nowhere above or below that row.
    const cv::Mat card = drawTestCard(), shipped = flippedAndExchanged(card);
    cv::Mat difference;
    cv::matchTemplate(page, shipped, difference, cv::TM_SQDIFF);
    cv::Point at;
    cv::minMaxLoc(difference, nullptr, nullptr, &at);
    ASSERT_TRUE(samePixels(page(cv::Rect(at, shipped.size())), shipped));
    const cv::Rect rightOfIt(at.x + card.cols, at.y, page.cols - at.x - card.cols, card.rows);
    EXPECT_TRUE(showsInside(page(rightOfIt), card));
    EXPECT_FALSE(showsInside(page(cv::Rect(0, 0, page.cols, at.y)), card));
    const int below = at.y + card.rows;
    EXPECT_FALSE(showsInside(page(cv::Rect(0, below, page.cols, page.rows - below)), card));
}

// A screen reader gets each drawing in words: the image's name is the sentence that says what
// is wrong, and beside it a table with that sentence in its caption has a cell for each pixel.
TEST_F(ClassCheckReport, ReadsEachDrawingInTheAccessibilityTree) {
    const std::string program = chromiumProgram();
    if (program.empty()) {
        GTEST_SKIP() << "no Chromium";
    }
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions);
    writeFile(submissions + "/shipped.cpp", readFile(SHIPPED_EXERCISE));
    for (const char* attempt : {"swap_red_blue", "words_cast_per_pixel"}) {
        fs::copy_file(std::string(ATTEMPTS_DIR) + "/" + attempt + ".cpp",
                      submissions + "/" + attempt + ".cpp");
    }
    ASSERT_EQ(checkClass({submissions, "--out", root + "/out"}).status, 0);

    Browser browser = startBrowser(program, root + "/profile");
    ASSERT_FALSE(browser.session.empty());
    command(browser, "Page.navigate", {{"url", "file://" + root + "/out/report.html"}});
    for (int tenth = 0; tenth < 600 && evaluate(browser, "document.readyState") != "complete";
         ++tenth) {
        usleep(100000);
    }
    const std::vector<AccessibleNode> tree = accessibilityTree(browser);
    // Nothing moved: in the smallest picture, one column of six rows, row 0 kept its own bytes
    // where it must take row 5's. Red and blue exchanged on four channels: every pixel in its
    // right place, its channels from the wrong ones. A word of four bytes at each pixel of three
    // reads past the last.
    const struct {
        std::string sentence, more, cell;
        size_t cells;
    } drawings[] = {
        {"The smallest picture that came out wrong is 1 x 6, one column: every pixel took "
         "bytes "
         "from the wrong places.",
         "", "wrong: yours from row 0, column 0; right from row 5, column 0", 6},
        {"The smallest picture that came out wrong is 5 x 3, four channels: every pixel took "
         "bytes from the wrong places.",
         "The channels of every pixel came from channels 2 1 0 3; right: 3 2 1 0.",
         "wrong: yours from row 2, column 4; right from row 2, column 4", 15},
        // Every pixel right, and a word read past the picture's last byte: the row past its
        // last is drawn, the cell first read outlined.
        {"4 x 2, three channels came out wrong: every pixel took its bytes from the right "
         "places, but the conversion reads the byte right after the picture's last one (byte 24 "
         "from imageData; the picture's 24 bytes end with the last pixel of row 1).",
         "", "outside the picture, where your conversion first read past it: wrong", 12},
    };
    for (const auto& drawing : drawings) {
        EXPECT_EQ(nodesOf(tree, "image", drawing.sentence).size(), 1u) << treeText(tree);
        const std::vector<int> tables = nodesOf(tree, "table", drawing.sentence + " Each cell ");
        ASSERT_EQ(tables.size(), 1u) << treeText(tree);
        EXPECT_NE(tree[size_t(tables[0])].name.find(drawing.more), std::string::npos)
            << tree[size_t(tables[0])].name;
        EXPECT_EQ(nodesOf(tree, "cell", "", tables[0]).size(), drawing.cells) << treeText(tree);
        EXPECT_EQ(nodesOf(tree, "cell", drawing.cell, tables[0]).size(), 1u) << treeText(tree);
    }
    EXPECT_EQ(closeBrowser(browser), 0);
}

// What the report shows of each student in text is, word for word, the feedback that goes to
// the platform: here Canvas's, beside its gradebook, on a wrong file, one whose demo card comes
// out right, and a crash with the compiler's warnings.
TEST_F(ClassCheckReport, ShowsTheFeedbackThatGoesToThePlatform) {
    const std::string program = chromiumProgram();
    if (program.empty()) {
        GTEST_SKIP() << "no Chromium";
    }
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions);
    const std::pair<std::string, std::string> files[] = {
        {"fischerida_5001_9001_convertCvGl.cpp", SHIPPED_EXERCISE},
        {"gomezluis_5002_9002_convertCvGl.cpp", std::string(ATTEMPTS_DIR) + "/swap_red_blue.cpp"},
        {"hallann_5003_9003_convertCvGl.cpp",
         std::string(ATTEMPTS_DIR) + "/size_t_counting_down.cpp"},
    };
    for (const auto& [name, from] : files) {
        fs::copy_file(from, submissions + "/" + name);
    }
    writeFile(root + "/export.csv", canvasExport);
    ASSERT_EQ(checkClass({submissions, "--out", root + "/out", "--gradebook", root + "/export.csv",
                          "--assignment", "Pixel"})
                  .status,
              0);
    const std::string feedback = readFile(root + "/out/feedback.csv");

    Browser browser = startBrowser(program, root + "/profile");
    ASSERT_FALSE(browser.session.empty());
    command(browser, "Page.navigate", {{"url", "file://" + root + "/out/report.html"}});
    for (int tenth = 0; tenth < 600 && evaluate(browser, "document.readyState") != "complete";
         ++tenth) {
        usleep(100000);
    }
    // The verdict's cell as it reads: each paragraph a line, the warnings under their heading.
    // (The rows go by kind of mistake; in the order of their ids, they go as results.csv.)
    const json shown = evaluate(
        browser, "Array.from(document.querySelectorAll('tr[id]')).sort((one, other) => "
                 "one.id.split('-')[1] - other.id.split('-')[1]).map(row => "
                 "row.children[1]).map(cell => "
                 "Array.from(cell.children).flatMap(part => part.matches('p') ? [part.innerText] "
                 ": part.matches('.warnings') ? ['The compiler warned:'].concat(Array.from("
                 "part.querySelectorAll('li')).map(item => '  ' + item.innerText)) : [])"
                 ".join('\\n'))");
    ASSERT_TRUE(shown.is_array() && shown.size() == 3) << shown.dump();
    const std::string ids[] = {"5001", "5002", "5003"};
    for (size_t at = 0; at < 3; ++at) {
        const std::string text = shown[at].get<std::string>();
        EXPECT_NE(feedback.find("\"," + csvCell(ids[at]) + "," + csvCell(text) + "\r\n"),
                  std::string::npos)
            << text << "\nin\n"
            << feedback;
    }
    EXPECT_NE(shown[0].get<std::string>().find("\nHint: nothing moved: "), std::string::npos);
    EXPECT_NE(shown[1].get<std::string>().find("\nThe demo card comes out right: "),
              std::string::npos);
    EXPECT_NE(shown[2].get<std::string>().find("\nThe compiler warned:\n  convertCvGl.cpp:"),
              std::string::npos);
    EXPECT_EQ(closeBrowser(browser), 0);
}

// ---------------------------------------------------------------------------------------------
// A class of 200 at a glance, on the screen and on paper.

static void openReport(Browser& browser, const std::string& path) {
    command(browser, "Page.navigate", {{"url", "file://" + path}});
    for (int tenth = 0; tenth < 600 && evaluate(browser, "document.readyState") != "complete";
         ++tenth) {
        usleep(100000);
    }
}

// Each student as the page shows them, in the page's order: the name and the verdict, from a
// faulty student's row or an ok one's line.
static const char* const studentsShown =
    "Array.from(document.querySelectorAll('[id^=\"student-\"]')).map(shown => [shown.id, "
    "shown.matches('tr') ? shown.cells[0].textContent : shown.firstChild.textContent.slice(0, "
    "-2), shown.querySelector('.verdict').textContent])";

// The chart's bars: what each says to a screen reader, its tooltip, and the heading it links to.
static const char* const barsShown =
    "Array.from(document.querySelectorAll('svg.chart a')).map(bar => [bar.getAttribute("
    "'aria-label'), bar.querySelector('title').textContent, (document.querySelector("
    "bar.getAttribute('href')) || {textContent: '(nothing)'}).textContent])";

// A class of 200 as a teacher has one: 150 right in every style of the attempts, 50 with their
// mistakes. Each in a folder of its own, as a platform's download has it: the same file in the
// same place is judged once, and the others get the verdict kept for it.
static void writeClassOf200(const std::string& submissions) {
    std::vector<std::string> right, faulty;
    for (const auto& entry : fs::directory_iterator(ATTEMPTS_DIR)) {
        const std::string name = entry.path().filename().string();
        (name.rfind("right_", 0) == 0 ? right : faulty).push_back(entry.path().string());
    }
    std::sort(right.begin(), right.end());
    std::sort(faulty.begin(), faulty.end());
    for (size_t student = 1; student <= 200; ++student) {
        char name[32];
        std::snprintf(name, sizeof name, "Student %03zu", student);
        const std::string& from = student % 4 == 0 ? faulty[(student / 4) % faulty.size()]
                                                   : right[student % right.size()];
        fs::create_directories(submissions + "/" + name);
        fs::copy_file(from, submissions + "/" + name + "/convertCvGl.cpp");
    }
}

// "200 students: 150 ok, 40 wrong, 8 crashed" as each verdict's count.
static std::map<std::string, size_t> countsOf(const std::string& summary) {
    std::map<std::string, size_t> counts;
    const std::regex counted("(\\d+) ([a-z ]+)(,|$)");
    const std::string verdicts = summary.substr(summary.find(": ") + 2);
    for (std::sregex_iterator at(verdicts.begin(), verdicts.end(), counted), end; at != end; ++at) {
        counts[(*at)[2]] = size_t(std::stoul((*at)[1]));
    }
    return counts;
}

// How many of the wrong ones results.csv puts in each kind of mistake: its last cell.
static std::map<std::string, size_t> kindsOf(const std::string& csv) {
    std::map<std::string, size_t> kinds;
    const std::regex last(",\"(wrong)\",[^\\n]*,\"([a-z ]+)\"\\r$");
    for (const std::string& line : linesOf(csv)) {
        std::smatch found;
        if (std::regex_search(line, found, last)) {
            ++kinds[found[2]];
        }
    }
    return kinds;
}

// The PDF that Chromium prints of the page, on paper of `inches`, written to `path`.
static void printToPdf(Browser& browser, std::pair<double, double> inches,
                       const std::string& path) {
    const json printed = command(browser, "Page.printToPDF",
                                 {{"paperWidth", inches.first}, {"paperHeight", inches.second}});
    writeFile(path + ".base64", printed.value("data", ""));
    runCommand({"sh", "-c", "base64 -d < \"$0.base64\" > \"$0\"", path});
}

static int pagesOf(const std::string& pdf) {
    std::smatch found;
    const std::string info = runCommand({"pdfinfo", pdf}).out;
    return std::regex_search(info, found, std::regex("\\nPages: +(\\d+)")) ? std::stoi(found[1])
                                                                           : -1;
}

// The class of 200 (150 ok) checked, its report opened in headless Chromium: every student is
// there by name and verdict, the faulty first, the ok ones after in results.csv's order; each of
// the chart's bars reads as a link with its count and leads to its students; printed on Letter
// and on A4 it takes at most 15 pages, the summary and the chart on the first; the file stays
// under 2 MB.
TEST_F(ClassCheckReport, GivesAClassOf200AtAGlanceAndPrintsItInAFewPages) {
    const std::string program = chromiumProgram();
    if (program.empty()) {
        GTEST_SKIP() << "no Chromium";
    }
    const std::string root = folderOfOwn(), submissions = root + "/class";
    writeClassOf200(submissions);
    const CommandResult run = checkClass({submissions, "--out", root + "/out"});
    ASSERT_EQ(run.status, 0) << run.out;
    std::smatch line;
    ASSERT_TRUE(std::regex_search(run.out, line, std::regex("200 students: [^\\n]+")));
    const std::string summary = line[0];
    const std::map<std::string, size_t> counts = countsOf(summary);
    ASSERT_EQ(counts.at("ok"), 150u) << summary;
    const std::map<std::string, size_t> kinds = kindsOf(readFile(root + "/out/results.csv"));
    ASSERT_GE(kinds.size(), 5u) << "several kinds of mistake";
    const std::string report = root + "/out/report.html";
    EXPECT_LT(fs::file_size(report), 2000000u);

    Browser browser = startBrowser(program, root + "/profile");
    ASSERT_FALSE(browser.session.empty());
    openReport(browser, report);
    const json students = evaluate(browser, studentsShown);
    ASSERT_TRUE(students.is_array()) << students.dump();
    EXPECT_EQ(students.size(), 200u);
    std::set<std::string> named;
    bool okSeen = false;
    int lastOk = 0;
    for (const json& student : students) {
        const std::string name = student[1], verdict = student[2];
        named.insert(name);
        const std::string deserved = verdictOf(run.out, name);
        EXPECT_EQ(deserved.substr(0, deserved.find(": ")), verdict) << name;
        const int number = std::stoi(student[0].get<std::string>().substr(8));
        EXPECT_TRUE(verdict == "ok" || !okSeen) << name << ": a faulty one after an ok one";
        if (verdict == "ok") {
            EXPECT_GT(number, lastOk) << name << ": the ok ones in results.csv's order";
            okSeen = true;
            lastOk = number;
        }
    }
    EXPECT_EQ(named.size(), 200u);

    // The chart to a screen reader: a link for each verdict and each kind, with its count, and
    // the places where runs crashed adding up to the crashed ones.
    const std::vector<AccessibleNode> tree = accessibilityTree(browser);
    const auto countWords = [](size_t count) {
        return std::to_string(count) + (count == 1 ? " student" : " students");
    };
    for (const auto& [verdict, count] : counts) {
        EXPECT_EQ(nodesOf(tree, "link", verdict + ": " + countWords(count)).size(), 1u)
            << verdict << "\n"
            << treeText(tree);
    }
    for (const auto& [kind, count] : kinds) {
        EXPECT_EQ(nodesOf(tree, "link", kind + ": " + countWords(count)).size(), 1u)
            << kind << "\n"
            << treeText(tree);
    }
    size_t crashed = 0;
    for (const char* place : {"crashed on ", "crashed after "}) {
        for (int link : nodesOf(tree, "link", place)) {
            const std::string& name = tree[size_t(link)].name;
            crashed += std::stoul(name.substr(name.rfind(": ") + 2));
        }
    }
    EXPECT_EQ(crashed, counts.at("crashed"));
    // Each bar leads to the heading of its students, which says the same.
    const json bars = evaluate(browser, barsShown);
    ASSERT_TRUE(bars.is_array() && bars.size() >= counts.size() + kinds.size()) << bars.dump();
    for (const json& bar : bars) {
        EXPECT_EQ(bar[2].get<std::string>(), bar[0].get<std::string>()) << bar.dump();
    }

    // On paper: the summary line and every bar of the chart with its count on the first page.
    if (runCommand({"sh", "-c", "command -v pdftotext && command -v pdfinfo"}).status != 0) {
        closeBrowser(browser);
        GTEST_SKIP() << "no pdftotext or pdfinfo (poppler-utils) to read the printed pages";
    }
    const std::pair<const char*, std::pair<double, double>> papers[] = {{"Letter", {8.5, 11}},
                                                                        {"A4", {8.27, 11.69}}};
    for (const auto& [paper, inches] : papers) {
        const std::string pdf = root + "/" + paper + ".pdf";
        printToPdf(browser, inches, pdf);
        const int pages = pagesOf(pdf);
        EXPECT_GE(pages, 2) << paper;
        EXPECT_LE(pages, 15) << paper;
        const std::string first =
            runCommand({"pdftotext", "-f", "1", "-l", "1", "-layout", pdf, "-"}).out;
        EXPECT_NE(first.find(summary), std::string::npos) << paper << ":\n" << first;
        for (const auto& counted : {counts, kinds}) {
            for (const auto& [label, count] : counted) {
                EXPECT_TRUE(std::regex_search(
                    first, std::regex("\\n *" + label + " +" + std::to_string(count) + "\\n")))
                    << paper << ": " << label << "\n"
                    << first;
            }
        }
    }
    if (const char* keep = std::getenv("PAIRVIEW_REPORT_SCREENSHOT")) {
        // scripts/screenshot keeps the report's first screen for the README.
        command(browser, "Emulation.setDeviceMetricsOverride",
                {{"width", 1100}, {"height", 1000}, {"deviceScaleFactor", 1}, {"mobile", false}});
        const json shot = command(browser, "Page.captureScreenshot", {{"format", "png"}});
        writeFile(root + "/first.base64", shot.value("data", ""));
        runCommand({"sh", "-c", "base64 -d < \"$0/first.base64\" > \"$1\"", root, keep});
    }
    EXPECT_EQ(closeBrowser(browser), 0);
}

// Names that hold markup, quotes and ampersands, and one too long for any line, are the
// chart's tooltips and the summary's links as they are, as text: nothing of them is markup,
// and the page grows no wider than the window.
TEST_F(ClassCheckReport, KeepsHostileNamesAsTextInTheChartAndItsLinks) {
    const std::string program = chromiumProgram();
    if (program.empty()) {
        GTEST_SKIP() << "no Chromium";
    }
    std::string longName;
    while (longName.size() < 240) {
        longName += "Wolfeschlegelsteinhausenbergerdorff";
    }
    longName.resize(240);
    // Sorted by name, as results.csv goes: the first and third right, the others wrong.
    // (A name comes from a folder or a file, so it holds no slash: no closing tag.)
    const std::string names[] = {"\"quoted\" & 'single' <b>bold<b>",
                                 "<!-- <title><svg onload=alert(1)><img src=x onerror=alert(2)>",
                                 "<script>document.title='owned'<script>", longName};
    const std::string root = folderOfOwn(), submissions = root + "/class";
    for (size_t at = 0; at < 4; ++at) {
        fs::create_directories(submissions + "/" + names[at]);
        writeFile(submissions + "/" + names[at] + "/convertCvGl.cpp",
                  at % 2 == 0 ? rightExercise : readFile(SHIPPED_EXERCISE));
    }
    ASSERT_EQ(checkClass({submissions, "--out", root + "/out"}).status, 0);
    const std::string html = readFile(root + "/out/report.html");
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<!--"), std::string::npos);

    Browser browser = startBrowser(program, root + "/profile");
    ASSERT_FALSE(browser.session.empty());
    openReport(browser, root + "/out/report.html");
    const std::string right = names[0] + ", " + names[2], wrong = names[1] + ", " + names[3];
    const json bars = evaluate(browser, barsShown);
    const json expected = {{"ok: 2 students", right, "ok: 2 students"},
                           {"wrong: 2 students", wrong, "wrong: 2 students"},
                           {"rows: 2 students", wrong, "rows: 2 students"}};
    EXPECT_EQ(bars, expected) << bars.dump();
    EXPECT_EQ(evaluate(browser, "Array.from(document.querySelectorAll('table.mistakes "
                                "a[href^=\"#student-\"]')).map(link => link.textContent)"),
              json({names[1], names[3]}));
    const json students = evaluate(browser, studentsShown);
    EXPECT_EQ(students, json({{"student-2", names[1], "wrong"},
                              {"student-4", names[3], "wrong"},
                              {"student-1", names[0], "ok"},
                              {"student-3", names[2], "ok"}}))
        << students.dump();
    EXPECT_EQ(evaluate(browser, "[document.querySelectorAll('script, b, svg').length, "
                                "document.images.length, document.title]"),
              json({1, 6, "Class check of the exercise"}))
        << "one chart, and for each wrong one its drawing, its card and the right one";
    EXPECT_EQ(evaluate(browser, "document.documentElement.scrollWidth <= window.innerWidth"), true);
    EXPECT_EQ(closeBrowser(browser), 0);
}
