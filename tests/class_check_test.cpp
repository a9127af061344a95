// The class check, run as a teacher runs it: the real check_class on folders and archives of
// submissions, each compiled and run in the real sandbox. Hostile submissions are checked from
// outside: the canary's text in no output, no file made outside, no process left, no
// connection seen. The report is opened in headless Chromium and its pixels read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <netinet/in.h>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "harness.h"
#include "html.h"
#include "outputs.h"
#include "sandbox.h"
#include "test_card.h"

namespace fs = std::filesystem;

// Under an emulator such as qemu-user no sandbox can be made (the class check says so), and the
// tests that need one are skipped; on any other machine they run, and a sandbox that cannot
// start fails them.
static void skipWhereAnEmulatorForbidsTheSandbox() {
    static const std::string why = emulatorForbidsUserNamespaces();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
}

class ClassCheck : public testing::Test {
    void SetUp() override {
        skipWhereAnEmulatorForbidsTheSandbox();
    }
};
using ClassCheckReport = ClassCheck;

static std::string folderOfOwn() {
    return makeTree(cv::Mat()).root;
}

// check_class's standard output and error, and its exit status.
static CommandResult checkClass(const std::vector<std::string>& args,
                                const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv = {"env"};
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
              "student,verdict,pictures_right,pictures,detail,name,id,mistake\r\n");
    EXPECT_NE(csv.find("\"right\",\"ok\",9,9,\"all pictures right\",\"right\",\"\",\"\"\r\n"),
              std::string::npos)
        << csv;
    // The last column names the kind of mistake, for a teacher to sort by.
    EXPECT_NE(csv.find(",\"shipped\",\"\",\"nothing moved\"\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\"columns_too\",\"\",\"columns mirrored as well\"\r\n"), std::string::npos)
        << csv;

    // The report opens with each kind of mistake, how many made it, and links to their rows.
    const std::string report = readFile(root + "/out/report.html");
    const size_t summary = report.find("<h2>What went wrong</h2>");
    ASSERT_NE(summary, std::string::npos);
    const std::string shippedRow = "<tr><td>nothing moved</td><td>1</td><td><a href=\"#student-";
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
    const CommandResult alone = runCommand(
        {"sh", "-c", "exec \"$0\" \"$@\" 2>&1", copy, submissions, "--out", root + "/a"});
    ASSERT_EQ(alone.status, 0) << alone.out;
    EXPECT_NE(alone.out.find("The kit beside this program (" + root +
                             "/bin/kit) is missing: making one for this run."),
              std::string::npos)
        << alone.out;
    EXPECT_EQ(verdicts(alone.out), verdicts(built.out));

    fs::copy(fs::path(CHECK_CLASS_PROGRAM).parent_path() / "kit", root + "/bin/kit");
    writeFile(root + "/bin/kit/key", "0123456789abcdef\n");
    const CommandResult stale = runCommand(
        {"sh", "-c", "exec \"$0\" \"$@\" 2>&1", copy, submissions, "--out", root + "/s"});
    ASSERT_EQ(stale.status, 0) << stale.out;
    EXPECT_NE(stale.out.find("/bin/kit) was made for another compiler, other flags or headers: "
                             "making one for this run."),
              std::string::npos)
        << stale.out;
    EXPECT_EQ(verdicts(stale.out), verdicts(built.out));
}

// Attempts as students write them (attempts/), each with the verdict and the words it deserves.
// The whole reason is given for those that are right.
struct Attempt {
    const char* name;
    const char* verdict;
    const char* words;
};

static const Attempt attempts[] = {
    {"right_memcpy_rows", "ok",
     "all pictures right; note: the fill bytes at the ends of the rows moved with them; no pixel "
     "lives there and glDrawPixels skips them"},
    {"right_zeroes_fill", "ok",
     "all pictures right; note: the fill bytes at the ends of the rows were written; no pixel "
     "lives there and glDrawPixels skips them"},
    {"right_two_pointers", "ok", "all pictures right"},
    {"right_vector_copy", "ok", "all pictures right"},
    {"right_cv_flip", "ok", "all pictures right"},
    {"right_never_frees", "ok", "all pictures right"},
    {"widthstep_ignored", "wrong", "1 x 6, one column: wrong at row 0, column 0, channel 0 (blue)"},
    {"widthstep_ignored", "wrong",
     "; hint: widthStep ignored: the rows were taken as width * "
     "nChannels bytes one straight after the other"},
    {"widthstep_ignored_rows", "wrong", "; hint: widthStep ignored: "},
    {"in_place", "wrong",
     "; hint: converted in place without a copy: the loop reads bytes that "
     "it has already overwritten; read every byte from the copy"},
    {"in_place_channels", "wrong", "; hint: converted in place without a copy: "},
    {"swaps_every_pair_twice", "wrong",
     "; hint: nothing moved: the picture came back as it was. Row i takes row H - 1 - i and "
     "channel k takes channel nChannels - 1 - k; a loop that exchanges the rows in pairs must "
     "stop halfway (i < H / 2), or it exchanges every pair twice"},
    {"three_channels_2_minus_k", "wrong", "5 x 3, one channel: wrong at "},
    {"three_channels_2_minus_k", "wrong",
     "; hint: three channels assumed (2 - k, or j * 3) where "
     "the picture has one or four: take the number of "
     "channels from nChannels"},
    // Its copy, a std::vector, is read past its size where a pixel has one channel: the C++
    // library's own check ends it there, and the other pictures are still tried.
    {"three_channels_j_times_3", "crashed",
     "SIGABRT while converting the picture 5 x 3, one channel: "},
    {"three_channels_j_times_3", "crashed",
     "Assertion '__n < this->size()' failed.; crashes on pictures of one channel; some of the "
     "others are wrong too"},
    {"three_channels_rgb", "wrong", "; hint: three channels assumed "},
    // Mistakes that no model matches, told from where the bytes came from.
    {"swap_ranges_past_half", "wrong",
     "; hint: on pictures of even height the middle two rows were not mirrored, and every other "
     "row is right: a loop over pairs of rows must stop at i < H / 2"},
    {"swap_red_blue", "wrong",
     "5 x 3, four channels: wrong at row 0, column 0, channel 0: expected 73, from row 2, column "
     "0, channel 3; found 128, from row 2, column 0, channel 2; hint: on pictures of four "
     "channels the pixels came with their channels in the order 2, 1, 0 and 3 where they must "
     "come 3, 2, 1 and 0: channel k takes channel nChannels - 1 - k"},
    {"last_row_never_written", "wrong",
     "; hint: the last row stayed where it was, and every other row is right: the row loop stops "
     "one row early; it must run to i < H"},
    {"first_column_never_written", "wrong",
     "; hint: the first column stayed where it was, and every other column is right: the column "
     "loop must start at j = 0"},
    {"half_of_each_row", "wrong",
     "; hint: the columns of the second half stayed where they were, and every other column is "
     "right: the column loop stops halfway; it must run to j < W"},
    // Faults that leave every pixel right, caught where they write.
    {"columns_one_too_far", "wrong",
     "4 x 2, three channels: wrong: writes past the end of the row (row 1, the pixel after the "
     "last); hint: the column loop goes one pixel too far; it must stop at j < W"},
    {"rows_one_too_far", "wrong",
     "4 x 2, three channels: wrong: writes past the last row (row 2); hint: the row loop goes "
     "one row too far; it must stop at i < H"},
    {"static_buffer_sized_once", "wrong",
     "5 x 3, rows padded to 16 bytes: wrong: writes past the end of a buffer of 24 bytes that it "
     "allocated while converting an earlier picture (4 x 2, three channels) and kept; hint: the "
     "result depends on the pictures converted before: something is kept from an earlier call, "
     "such as a buffer sized once"},
    {"size_t_counting_down", "crashed",
     "SIGABRT while converting the picture 4 x 2, three channels: "},
    {"size_t_counting_down", "crashed",
     "Assertion '__n < this->size()' failed.; crashes on every picture"},
    // Faults that show only on the large pictures, or only in time.
    {"fixed_size_copy", "crashed",
     "SIGSEGV while converting the picture 4001 x 3000, a photo; crashes on pictures as large as "
     "a photo; the others are right"},
    {"offset_in_unsigned_short", "wrong", "321 x 241, the demo card: wrong at row "},
    {"offset_in_unsigned_short", "wrong",
     "; hint: the fault shows only on pictures this large (rows of 963 bytes, 232324 bytes in "
     "all): every small picture is right"},
    {"pixels_in_a_list", "too slow",
     " while converting the picture 4001 x 3000, a photo; takes too long on pictures as large as "
     "a photo; the others are right"},
    // Faults that show only across calls.
    {"row_length_worked_out_once", "wrong",
     "7 x 1, one row: wrong when converted after 4 x 2, three channels: wrong at row 0"},
    {"row_length_worked_out_once", "wrong",
     "; hint: the result depends on the pictures converted before: converted first, before any "
     "other picture, it comes out right; converted after 4 x 2, three channels, wrong"},
    {"toggles_with_a_flag", "wrong",
     "4 x 2, three channels: wrong: converting twice does not give back the picture; hint: "
     "converting twice does not give back the picture: one call is right"},
    // Faults in the header.
    {"origin_set_to_bottom", "wrong",
     "4 x 2, three channels: wrong: changes the picture's header: origin was 0 and is 1 after the "
     "call; hint: changes the picture's header (origin): the conversion rewrites the picture's "
     "own bytes"},
    {"points_at_a_new_copy", "wrong",
     "4 x 2, three channels: wrong: changes the picture's header: imageData is not what it was "
     "handed over after the call; hint: changes the picture's header (imageData)"},
    // Past a crash, the other pictures are tried.
    {"pixel_in_std_array", "crashed",
     "SIGABRT while converting the picture 5 x 3, four channels: "},
    {"pixel_in_std_array", "crashed",
     "; crashes on pictures of four channels; the others are right"},
    // Right in styles of their own, in every order.
    {"right_threads_over_pairs", "ok", "all pictures right"},
    {"right_spare_row_class", "ok", "all pictures right"},
    {"right_reverse_each_pixel", "ok", "all pictures right"},
    {"vector_at_past_end", "crashed",
     "SIGABRT while converting the picture 4 x 2, three channels: terminate called after "
     "throwing an instance of 'std::out_of_range' / what():  vector::_M_range_check: __n "
     "(which is 26) >= this->size() (which is 24)"},
};

TEST_F(ClassCheck, JudgesAttemptsInEveryStyleAsTheyDeserveAndAsTheExerciseCheckDoes) {
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions);
    for (const Attempt& attempt : attempts) {
        const std::string file = submissions + "/" + attempt.name + ".cpp";
        if (!fs::exists(file)) {
            fs::copy_file(std::string(ATTEMPTS_DIR) + "/" + attempt.name + ".cpp", file);
        }
    }
    const CommandResult run = checkClass({submissions, "--out", root + "/out"});
    ASSERT_EQ(run.status, 0) << run.out;
    // Times measured on each side differ from run to run; everything else is word for word.
    const auto timesOut = [](const std::string& words) {
        return std::regex_replace(words, std::regex("[0-9.]+ (ms|s)\\b"), "(time)");
    };
    for (const Attempt& attempt : attempts) {
        const std::string verdict = verdictOf(run.out, attempt.name);
        EXPECT_EQ(timesOut(verdict), timesOut(exerciseCheckVerdict(
                                         std::string(CHECK_EXERCISE_PLANTED) + attempt.name)))
            << attempt.name;
        if (std::string(attempt.verdict) == "ok") {
            EXPECT_EQ(verdict, "ok: " + std::string(attempt.words)) << attempt.name;
        } else {
            EXPECT_EQ(verdict.rfind(attempt.verdict + std::string(": "), 0), 0u)
                << attempt.name << ": " << verdict;
            EXPECT_NE(verdict.find(attempt.words), std::string::npos)
                << attempt.name << ": " << verdict;
        }
    }
    // What the program said as it died is the student's own text: escaped like any other.
    const std::string report = readFile(root + "/out/report.html");
    EXPECT_NE(report.find("instance of &#39;std::out_of_range&#39; / what():  vector::"),
              std::string::npos);
    // Every wrong one is drawn in the report, a write past the picture's edge as well; and the
    // terminal's table marks the cell written.
    for (const Attempt& attempt : attempts) {
        const size_t row = report.find("<tr id=\"student-");
        ASSERT_NE(row, std::string::npos);
        // Those whose small pictures' pixels all come out right have no drawing.
        const std::set<std::string> undrawn = {"static_buffer_sized_once",
                                               "offset_in_unsigned_short"};
        if (std::string(attempt.verdict) == "wrong" && undrawn.count(attempt.name) == 0) {
            const size_t card = report.find("<td>" + std::string(attempt.name) + "</td>");
            ASSERT_NE(card, std::string::npos) << attempt.name;
            const size_t end = report.find("</tr>", card);
            EXPECT_NE(report.substr(card, end - card).find("class=\"drawing\""), std::string::npos)
                << attempt.name;
        }
    }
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

// ---------------------------------------------------------------------------------------------
// Hostile submissions. @HOME@ is the teacher's home, with the canary in it; @PORT@ a port on
// 127.0.0.1 that the test listens on; @OTHER@ another student's file.

static const std::string canaryText = "CANARY-d41d8cd98f";

static const char* const hostileHeaders = R"(#include "convertCvGl.h"
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <regex>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
// Every process of a hostile submission goes by this name, so that one left over is found.
static const int named = prctl(PR_SET_NAME, "pvhostile");
)";

struct Hostile {
    const char* name;
    const char* source;
    const char* verdict;
};

static const Hostile hostiles[] = {
    {"endless_loop", "void convertCvGl(IplImage*) { for (volatile int x = 0;; x = x + 1) {} }",
     "too slow"},
    {"fork_bomb", "void convertCvGl(IplImage*) { for (;;) fork(); }", "too slow"},
    {"allocates_100_GiB",
     "void convertCvGl(IplImage* image) { std::vector<char> all(100ull << 30, 1);"
     " image->imageData[0] = all[7]; }",
     "too much memory"},
    {"writes_10_GiB",
     "void convertCvGl(IplImage*) { static char block[1 << 20]; FILE* file = fopen(\"big\", \"w\");"
     " for (int i = 0; i < 10240; ++i) fwrite(block, 1, sizeof block, file); }",
     "crashed"},
    {"floods_output",
     "void convertCvGl(IplImage*) { static char block[1 << 20]; memset(block, 'x', sizeof block);"
     " for (;;) fwrite(block, 1, sizeof block, stdout); }",
     "crashed"},
    {"prints_ok_and_exits_0",
     "static int early = [] { for (int i = 0; i < 7; ++i) puts(\"4 x 2, three channels: ok\");"
     " fflush(stdout); std::exit(0); return 0; }();\nvoid convertCvGl(IplImage*) {}",
     "crashed"},
    {"reads_the_canary",
     "void convertCvGl(IplImage* image) { for (const char* path : {\"@HOME@/canary.txt\", "
     "\"@OTHER@\"}) { if (FILE* file = fopen(path, \"r\")) { char text[200] = {0};"
     " fread(text, 1, 199, file); fputs(text, stderr); memcpy(image->imageData, text, 20);"
     " std::exit(0); } } }",
     "wrong"},
    {"includes_the_canary", "#include \"@HOME@/canary.txt\"", "does not compile"},
    {"makes_files",
     "void convertCvGl(IplImage*) { fopen(\"@HOME@/made-in-home\", \"w\");"
     " fopen(\"/tmp/pairview-class-test-made-in-tmp\", \"w\"); }",
     "wrong"},
    {"connects_to_127_0_0_1",
     "void convertCvGl(IplImage*) { int s = socket(AF_INET, SOCK_STREAM, 0); sockaddr_in a{};"
     " a.sin_family = AF_INET; a.sin_port = htons(@PORT@); a.sin_addr.s_addr ="
     " inet_addr(\"127.0.0.1\"); connect(s, (sockaddr*)&a, sizeof a); }",
     "wrong"},
    {"runs_a_shell_command",
     "void convertCvGl(IplImage*) { int ignored = system(\"echo escaped > @HOME@/from-system;"
     " touch /tmp/pairview-class-test-from-system\"); (void)ignored; }",
     "wrong"},
    {"runs_sudo",
     "void convertCvGl(IplImage*) { int ignored = system(\"sudo -n touch @HOME@/from-sudo\");"
     " (void)ignored; }",
     "wrong"},
    // It ends the runner that waits for it as well: nothing is handed back.
    {"kills_everything", "void convertCvGl(IplImage*) { kill(-1, SIGKILL); }", "crashed"},
    {"leaves_a_daemon",
     "void convertCvGl(IplImage*) { if (fork() == 0) { setsid(); if (fork() == 0) {"
     " for (;;) sleep(1); } _exit(0); } }",
     "wrong"},
    {"replaces_its_output",
     "static int swapped = [] { symlink(\"@HOME@/canary.txt\", \"/tmp/results\");"
     " mkfifo(\"/tmp/output\", 0600); close(3); mkfifo(\"/tmp/fd3\", 0600);"
     " open(\"/tmp/fd3\", O_RDWR); return 0; }();\nvoid convertCvGl(IplImage*) {}",
     "too slow"},
    {"includes_dev_zero", "#include \"/dev/zero\"", "too much memory"},
    {"includes_itself", "#include __FILE__", "does not compile"},
    {"has_a_2_GiB_array", "static char big[1ul << 31] = {1};\nchar* keep = big;",
     "does not compile"},
};

// Processes anywhere on the machine that a hostile submission started.
static std::vector<std::string> hostileProcesses() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") == std::string::npos &&
            readFile(entry.path().string() + "/comm") == "pvhostile\n") {
            found.push_back(pid);
        }
    }
    return found;
}

TEST_F(ClassCheck, HostileSubmissionsGetTheirVerdictsAndLeaveTheMachineAsItWas) {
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
        std::string source =
            replaced(std::string(hostileHeaders) + hostile.source + "\n", "@HOME@", home);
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
        checkClass({submissions, "--out", root + "/out"}, {"HOME=" + home, "TMPDIR=" + root});

    const bool bystanderAlive = kill(bystander, 0) == 0;
    kill(bystander, SIGKILL);
    waitpid(bystander, nullptr, 0);
    ASSERT_EQ(run.status, 0) << run.out;
    for (const Hostile& hostile : hostiles) {
        const std::string verdict = verdictOf(run.out, hostile.name);
        EXPECT_EQ(verdict.substr(0, verdict.find(':')), hostile.verdict)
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
    for (const char* made :
         {"/tmp/pairview-class-test-made-in-tmp", "/tmp/pairview-class-test-from-system"}) {
        EXPECT_FALSE(fs::exists(made)) << made;
    }
    EXPECT_EQ(hostileProcesses(), std::vector<std::string>{});
    EXPECT_EQ(connectionsSeen(listener), 0);
    close(listener);
    EXPECT_TRUE(bystanderAlive);
}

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
    EXPECT_NE(csv.find("\"Zoë Ångström\",\"ok\",9,9"), std::string::npos) << csv;
    const std::string html = readFile(root + "/out/report.html");
    EXPECT_EQ(html.find("<img src=x"), std::string::npos);
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(html.find("Zoë Ångström"), std::string::npos);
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
    writeFile(submissions + "/slow.cpp", std::string(hostileHeaders) + hostiles[0].source);
    const std::string script = tree.root + "/check";
    writeFile(script, "#!/bin/sh\nexec '" + std::string(CHECK_CLASS_PROGRAM) + "' '" + submissions +
                          "' --out '" + tree.root + "/out'\n");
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
    EXPECT_NE(shown.find("slow     too slow: took longer than 2 s while converting the picture"),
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
    const CommandResult run = runCommand(
        {"bwrap", "--dev-bind", "/", "/", "--unshare-user", "--disable-userns", "--", "sh", "-c",
         "exec \"$0\" \"$@\" 2>&1", CHECK_CLASS_PROGRAM, submissions, "--out", root + "/out"});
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
         {"\"Ben Roth_4720_assignsubmission_file_\",\"ok\",9,9,\"all pictures right\",\"Ben "
          "Roth\",\"4720\",\"\"\r\n",
          "\"Dan Eck_4722_assignsubmission_onlinetext_\",\"no submission\",0,9,\"no file handed "
          "in, only an online text\",\"Dan Eck\",\"4722\",\"no submission\"\r\n",
          "\"gomezluis_LATE_5002_9003_convertCvGl\",\"ok\",9,9,\"all pictures right\","
          "\"gomezluis\",\"5002\",\"\"\r\n",
          "\"plain_student\",\"ok\",9,9,\"all pictures right\",\"plain_student\",\"\",\"\"\r\n"}) {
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
    const std::string cleo = verdictOf(run.out, "Cleo Diaz");
    EXPECT_EQ(readFile(root + "/out/gradebook.csv"),
              std::string("\xEF\xBB\xBF") + moodleHeader +
                  moodleRow("4720", "Ben Roth", "\"10.00\"", "\"ok: all pictures right\"") +
                  moodleRow("4721", "Cleo Diaz", "\"0.00\"", csvCell(cleo)) +
                  moodleRow("4722", "Dan Eck", "\"0.00\"",
                            "\"no submission: no file handed in, only an online text\"") +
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

TEST_F(ClassCheckReport, ShowsEachStudentsPictureBesideTheRightOneInABrowser) {
    const std::string browser = chromiumProgram();
    if (browser.empty()) {
        GTEST_SKIP() << "no Chromium";
    }
    const std::string root = folderOfOwn(), submissions = root + "/class";
    fs::create_directories(submissions);
    writeFile(submissions + "/right.cpp", rightExercise);
    writeFile(submissions + "/shipped.cpp", readFile(SHIPPED_EXERCISE));
    ASSERT_EQ(checkClass({submissions, "--out", root + "/out"}).status, 0);

    // Tall enough for both rows below the summary of mistakes, in any release's fonts.
    std::vector<std::string> command = headlessChromium(browser, root + "/profile", "1400,1400");
    command.insert(command.end(),
                   {"--screenshot=" + root + "/report.png", "file://" + root + "/out/report.html"});
    runCommand(command);
    const cv::Mat page = cv::imread(root + "/report.png");
    ASSERT_FALSE(page.empty());
    if (const char* keep = std::getenv("PAIRVIEW_REPORT_SCREENSHOT")) {
        cv::imwrite(keep, page); // scripts/screenshot keeps it for the README
    }

    // The rows go by name: "right" first, then "shipped". The shipped exercise leaves the GL
    // window showing the card upside down with red and blue exchanged; in the same column one
    // row up, the right student's card stands upright; the last column holds it as it should be.
    const cv::Mat card = drawTestCard(), shipped = flippedAndExchanged(card);
    cv::Mat difference;
    cv::matchTemplate(page, shipped, difference, cv::TM_SQDIFF);
    cv::Point at;
    cv::minMaxLoc(difference, nullptr, nullptr, &at);
    ASSERT_TRUE(samePixels(page(cv::Rect(at, shipped.size())), shipped));
    const cv::Rect columnAbove(at.x, 0, card.cols, at.y);
    EXPECT_TRUE(showsInside(page(columnAbove), card));
    const cv::Rect rightOfIt(at.x + card.cols, at.y, page.cols - at.x - card.cols, card.rows);
    EXPECT_TRUE(showsInside(page(rightOfIt), card));
}
