// screenshot FILE: runs pairview on the demo test card under a private Xvfb and writes FILE, a
// picture of its two windows at start and after one 'r', for the README.
#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "harness.h"
#include "test_card.h"

static const int margin = 16, labelHeight = 28;

static void label(cv::Mat& canvas, const std::string& text, cv::Point at) {
    cv::putText(canvas, text, at + cv::Point(0, 20), cv::FONT_HERSHEY_SIMPLEX, 0.6,
                cv::Scalar(40, 40, 40), 1, cv::LINE_AA);
}

// Places `window` in column `column`, row `row` of the 2 x 2 sheet, with its caption.
static void place(cv::Mat& sheet, const cv::Mat& window, int column, int row,
                  const std::string& caption) {
    const int cellWidth = testCardWidth + margin, cellHeight = testCardHeight + labelHeight;
    const cv::Point corner(margin + column * cellWidth, margin + row * (cellHeight + margin));
    label(sheet, caption, corner);
    window.copyTo(sheet(cv::Rect(corner + cv::Point(0, labelHeight), window.size())));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot FILE\n");
        return 2;
    }
    const cv::Mat card = drawTestCard();
    const Tree tree = makeTree(card);
    const Started run = startProgram(PAIRVIEW_PROGRAM, tree);
    const ViewerWindows windows = waitForViewerWindows("Nolup.jpg", card.rows);
    if (windows.gl.empty() || windows.cv.empty()) {
        std::fprintf(stderr, "screenshot: pairview's windows did not appear\n");
        return 1;
    }
    const cv::Mat glAtStart = waitForPixels(windows.gl, flippedAndExchanged(card));
    const cv::Mat cvWindow = waitForPictureInside(windows.cv, card);
    pressKey(windows.gl, "r");
    const cv::Mat glAfterR = waitForPixels(windows.gl, card);
    pressKey(windows.gl, "Escape");
    waitForExit(run.pid, 10);

    const int width = margin + 2 * (testCardWidth + margin);
    const int height = margin + 2 * (testCardHeight + labelHeight + margin);
    cv::Mat sheet(height, width, CV_8UC3, cv::Scalar(245, 245, 245));
    place(sheet, cvWindow, 0, 0, "OpenCV window");
    place(sheet, glAtStart, 1, 0, "GL window at start");
    place(sheet, cvWindow, 0, 1, "OpenCV window");
    place(sheet, glAfterR, 1, 1, "GL window after 'r'");
    if (!cv::imwrite(argv[1], sheet)) {
        std::fprintf(stderr, "screenshot: could not write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
