#include "test_card.h"

#include <opencv2/imgproc.hpp>

static const cv::Scalar red(0, 0, 255), green(0, 255, 0), blue(255, 0, 0);
static const cv::Scalar white(255, 255, 255), black(0, 0, 0), grey(128, 128, 128);

cv::Mat drawTestCard() {
    const int w = testCardWidth, h = testCardHeight;
    cv::Mat card(h, w, CV_8UC3, grey);
    cv::rectangle(card, cv::Rect(0, 0, w / 2, h / 2), red, cv::FILLED);
    cv::rectangle(card, cv::Rect(w / 2, 0, w - w / 2, h / 2), blue, cv::FILLED);
    cv::rectangle(card, cv::Rect(0, h / 2, w / 2, h - h / 2), green, cv::FILLED);
    cv::rectangle(card, cv::Rect(0, 0, w, 44), white, cv::FILLED);

    cv::putText(card, "TOP", cv::Point(12, 34), cv::FONT_HERSHEY_DUPLEX, 1.1, black, 2,
                cv::LINE_AA);
    // An arrow pointing up, in the grey corner.
    const cv::Point tip(3 * w / 4, h / 2 + 20), tail(3 * w / 4, h - 20);
    cv::arrowedLine(card, tail, tip, black, 6, cv::LINE_AA, 0, 0.3);
    cv::putText(card, "R", cv::Point(20, 100), cv::FONT_HERSHEY_SIMPLEX, 1.0, white, 2);
    cv::putText(card, "B", cv::Point(w / 2 + 20, 100), cv::FONT_HERSHEY_SIMPLEX, 1.0, white, 2);
    cv::putText(card, "G", cv::Point(20, h - 30), cv::FONT_HERSHEY_SIMPLEX, 1.0, black, 2);
    return card;
}
