// The demo picture: a test card that shows at a glance which way is up and whether red and
// blue have been exchanged. No flip or channel exchange leaves it looking the same: red and
// blue fill the top corners, green the bottom left, the label "TOP" stands at the top, and the
// width is odd, so that its rows end in fill bytes.
#pragma once

#include <opencv2/core.hpp>

inline constexpr int testCardWidth = 321;
inline constexpr int testCardHeight = 241;

// An 8-bit, three-channel picture in blue, green, red order.
cv::Mat drawTestCard();
