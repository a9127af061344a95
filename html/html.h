// What both fronts of the checks, the class report and the self-check page, write of a verdict
// in HTML: text escaped, pictures inside the page itself. It uses the kit's words for a
// verdict and OpenCV's PNG encoder, and knows neither front.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "verdict.h"

// `text` with &, <, >, " and ' written as HTML entities.
std::string htmlEscaped(const std::string& text);

// `picture` as a PNG in a data: URL.
std::string pngDataUrl(const cv::Mat& picture);

// `picture` as an <img> whose PNG is in the page itself, with `label` as its text; a box that
// says "no picture" when it is empty.
std::string inlinePicture(const cv::Mat& picture, const std::string& label);

// The compiler's warnings on the student's file, as a short list; "" when there are none.
std::string warningsHtml(const Verdict& verdict);

// Whether the demo card after 'r' looks as it should, though the verdict may be wrong: the
// mistake shows on the check's smaller pictures only.
bool cardComesOutRight(const Verdict& verdict);

// The smallest picture that came out wrong, drawn, with a caption; "" when there is none.
std::string drawingHtml(const Verdict& verdict);
