// What both fronts of the checks, the class report and the self-check page, write of a verdict
// in HTML: text escaped, pictures inside the page itself. It uses the kit's words for a
// verdict and libpng, and knows neither front.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "verdict.h"

// `text` with &, <, >, " and ' written as HTML entities.
std::string htmlEscaped(const std::string& text);

// A picture of 8 bits a channel as OpenCV holds it (grey, BGR or BGRA) as the bytes of a PNG
// file, and back: empty where it cannot be.
std::vector<unsigned char> pngOf(const cv::Mat& picture);
cv::Mat pictureOfPng(const std::vector<unsigned char>& png);

// `picture` as a PNG in a data: URL.
std::string pngDataUrl(const cv::Mat& picture);

// `picture` as an <img> whose PNG is in the page itself, with `label` as its text; a box that
// says "no picture" when it is empty.
std::string inlinePicture(const cv::Mat& picture, const std::string& label);

// The compiler's warnings on the student's file, as a short list; "" when there are none.
std::string warningsHtml(const Verdict& verdict);

// The verdict's feedback (verdict.h) as paragraphs, in the words of feedbackText(): the verdict
// in <p class="verdict ok"> or <p class="verdict bad">, then its line, hint, note, pictures
// right, the compiler's warnings and the note on the demo card.
std::string feedbackHtml(const Verdict& verdict);

// The smallest picture that came out wrong, drawn, its `alt` the sentence that says what is
// wrong, and beside it the same as a table with that sentence in its caption, for a screen
// reader (in class "text-form", which a page's style may keep off the screen); "" when there
// is none.
std::string drawingHtml(const Verdict& verdict);

// What a page's style sheet holds for the table of drawingHtml(): kept off the screen but
// read by screen readers.
inline const char* const textFormStyle =
    ".text-form { position: absolute; width: 1px; height: 1px; overflow: hidden; "
    "clip-path: inset(50%); white-space: nowrap; }\n";
