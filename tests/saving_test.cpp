// Saves that cannot be done: the error below the menu, the viewer goes on, and a file saved
// earlier is left whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "harness.h"

namespace fs = std::filesystem;

struct SavingViewer {
    const char* program;
    const char* outputName;
};

static void PrintTo(const SavingViewer& viewer, std::ostream* out) {
    *out << fs::path(viewer.program).filename().string();
}

static const SavingViewer viewers[] = {{PAIRVIEW_PROGRAM, "example.bmp"},
                                       {PAIRVIEW_BLANK_PROGRAM, "example.jpg"}};

static std::string saveError(const char* outputName) {
    return std::string("\n Error! Could not save '../../_Data/") + outputName + "'\n";
}

// Waits until the file holds `text` somewhere.
static bool waitForText(const std::string& path, const std::string& text) {
    for (int tries = 0; tries < 500; ++tries) {
        if (readFile(path).find(text) != std::string::npos) {
            return true;
        }
        usleep(20000);
    }
    return false;
}

class Saving : public testing::TestWithParam<SavingViewer> {};

TEST_P(Saving, DataDirectoryGoneGivesTheErrorAndTheViewerGoesOn) {
    const cv::Mat picture = quadrantPicture(75, 40);
    const Viewer viewer = startViewer(GetParam().program, picture);
    ASSERT_FALSE(viewer.windows.gl.empty());

    fs::remove_all(viewer.tree.data);
    pressKey(viewer.windows.gl, "s");
    EXPECT_TRUE(waitForText(viewer.run.errFile, saveError(GetParam().outputName)));
    EXPECT_TRUE(isRunning(viewer.run.pid));

    fs::create_directory(viewer.tree.data);
    EXPECT_FALSE(saveWith(viewer, "s", GetParam().outputName).empty())
        << "no save once the directory is back";
    pressKey(viewer.windows.gl, "Escape");
    EXPECT_EQ(waitForExit(viewer.run.pid, 10), 0) << readFile(viewer.run.errFile);
}

// A data directory on a tmpfs of 1 MiB, filled up after a first good save.
TEST_P(Saving, FullDiskLeavesTheEarlierFileWhole) {
    const cv::Mat picture = quadrantPicture(75, 40);
    Viewer viewer;
    viewer.tree = makeTree(cv::Mat());
    if (mount("tmpfs", viewer.tree.data.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    const std::string output = viewer.tree.data + "/" + GetParam().outputName;
    cv::imwrite(viewer.tree.data + "/Nolup.png", picture);
    fs::rename(viewer.tree.data + "/Nolup.png", viewer.tree.data + "/Nolup.jpg");
    viewer.run = startProgram(GetParam().program, viewer.tree);
    viewer.windows = waitForViewerWindows("Nolup.jpg", picture.rows);
    ASSERT_FALSE(viewer.windows.gl.empty());
    ASSERT_FALSE(saveWith(viewer, "s", GetParam().outputName).empty());
    const std::string goodFile = readFile(output);

    {
        std::ofstream filler(viewer.tree.data + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    pressKey(viewer.windows.gl, "S");
    EXPECT_TRUE(waitForText(viewer.run.errFile, saveError(GetParam().outputName)));
    EXPECT_EQ(readFile(output), goodFile) << "the earlier file was not left whole";
    EXPECT_EQ(filesIn(viewer.tree.data),
              std::vector<std::string>({"Nolup.jpg", GetParam().outputName, "filler"}))
        << "a half-written file was left behind";
    EXPECT_TRUE(isRunning(viewer.run.pid));

    pressKey(viewer.windows.gl, "Escape");
    EXPECT_EQ(waitForExit(viewer.run.pid, 10), 0) << readFile(viewer.run.errFile);
    umount2(viewer.tree.data.c_str(), MNT_DETACH);
}

INSTANTIATE_TEST_SUITE_P(Viewers, Saving, testing::ValuesIn(viewers));
