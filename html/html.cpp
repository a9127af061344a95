#include "html.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "submission.h"

std::string htmlEscaped(const std::string& text) {
    std::string escaped;
    for (char c : validUtf8(text)) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

static std::string base64(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t left = std::min<size_t>(3, bytes.size() - at);
        unsigned long group = 0;
        for (size_t i = 0; i < 3; ++i) {
            group = group << 8 | (i < left ? bytes[at + i] : 0);
        }
        for (size_t i = 0; i < 4; ++i) {
            text += i <= left ? digits[(group >> (18 - 6 * i)) & 63] : '=';
        }
    }
    return text;
}

std::string pngDataUrl(const cv::Mat& picture) {
    std::vector<unsigned char> png;
    cv::imencode(".png", picture, png);
    return "data:image/png;base64," + base64(png);
}

std::string inlinePicture(const cv::Mat& picture, const std::string& label) {
    if (picture.empty()) {
        return "<div class=\"none\">no picture</div>";
    }
    return "<img alt=\"" + htmlEscaped(label) + "\" width=\"" + std::to_string(picture.cols) +
           "\" height=\"" + std::to_string(picture.rows) + "\" src=\"" + pngDataUrl(picture) +
           "\">";
}

std::string warningsHtml(const Verdict& verdict) {
    if (verdict.warnings.empty()) {
        return "";
    }
    std::string list = "<div class=\"warnings\">The compiler warned:<ul>";
    for (const std::string& warning : verdict.warnings) {
        list += "<li><code>" + htmlEscaped(warning) + "</code></li>";
    }
    return list + "</ul></div>";
}

bool cardComesOutRight(const Verdict& verdict) {
    const cv::Mat right = rightShown();
    return !verdict.shown.empty() && verdict.shown.size() == right.size() &&
           verdict.shown.type() == right.type() &&
           cv::norm(verdict.shown, right, cv::NORM_INF) == 0;
}

std::string drawingHtml(const Verdict& verdict) {
    if (verdict.drawing.empty()) {
        return "";
    }
    return "<figure class=\"drawing\">" +
           inlinePicture(verdict.drawing, "the smallest picture that came out wrong, enlarged") +
           "<figcaption>The smallest picture that came out wrong, a cell for each pixel: the row "
           "and column its bytes came from, the wrong ones outlined in red.</figcaption></figure>";
}
