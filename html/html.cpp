#include "html.h"

#include <algorithm>
#include <vector>

#include <png.h>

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

// libpng's format for OpenCV's pixels of `channels` channels, or 0 for none.
static png_uint_32 pngFormatOf(int channels) {
    switch (channels) {
    case 1:
        return PNG_FORMAT_GRAY;
    case 3:
        return PNG_FORMAT_BGR;
    case 4:
        return PNG_FORMAT_BGRA;
    default:
        return 0;
    }
}

std::vector<unsigned char> pngOf(const cv::Mat& picture) {
    const png_uint_32 format = pngFormatOf(picture.channels());
    if (picture.empty() || picture.depth() != CV_8U || format == 0) {
        return {};
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.cols);
    image.height = png_uint_32(picture.rows);
    image.format = format;
    image.flags = PNG_IMAGE_FLAG_FAST; // a page's pictures, made at every check, not archived
    const png_int_32 stride = png_int_32(picture.step);
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.data, stride, nullptr)) {
        return {};
    }
    std::vector<unsigned char> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, picture.data, stride, nullptr)) {
        return {};
    }
    png.resize(size);
    return png;
}

cv::Mat pictureOfPng(const std::vector<unsigned char>& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        return cv::Mat();
    }
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const int channels = colour ? (alpha ? 4 : 3) : 1;
    image.format = pngFormatOf(channels);
    cv::Mat picture(int(image.height), int(image.width), CV_8UC(channels));
    if (!png_image_finish_read(&image, nullptr, picture.data, png_int_32(picture.step), nullptr)) {
        png_image_free(&image);
        return cv::Mat();
    }
    return picture;
}

std::string pngDataUrl(const cv::Mat& picture) {
    return "data:image/png;base64," + base64(pngOf(picture));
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

std::string feedbackHtml(const Verdict& verdict) {
    const Feedback feedback = feedbackOf(verdict);
    std::string html =
        "<p class=\"verdict " + std::string(feedback.verdict == "ok" ? "ok" : "bad") + "\">" +
        htmlEscaped(feedback.verdict) + "</p><p>" + htmlEscaped(feedback.line) + "</p>";
    if (!feedback.hint.empty()) {
        html += "<p>Hint: " + htmlEscaped(feedback.hint) + "</p>";
    }
    if (!feedback.note.empty()) {
        html += "<p>Note: " + htmlEscaped(feedback.note) + "</p>";
    }
    if (!feedback.pictures.empty()) {
        html += "<p>" + htmlEscaped(feedback.pictures) + "</p>";
    }
    html += warningsHtml(verdict);
    if (!feedback.card.empty()) {
        html += "<p>" + htmlEscaped(feedback.card) + "</p>";
    }
    return html;
}

// A place of drawing.h's cells in words: "row 1, column 0".
static std::string placeWords(const std::string& place) {
    const size_t comma = place.find(',');
    if (comma != std::string::npos) {
        return "row " + place.substr(0, comma) + ", column " + place.substr(comma + 1);
    }
    return place == "out"     ? "outside the picture"
           : place == "unset" ? "memory that nothing wrote"
           : place == "own"   ? "a value of the conversion's own"
           : place == "fill"  ? "the fill bytes"
           : place == "mix"   ? "several places"
                              : place;
}

// What a cell of the table says: where the pixel's bytes came from, yours and right; in a
// cut-out of a picture too large for a map, only whether it is right, and whether its wrong
// bytes stayed as they were.
static std::string cellWords(const PictureCell& cell, bool cutOut) {
    if (cell.outside) {
        return cell.yours.empty() ? "outside the picture, not written"
               : cell.yours == "read"
                   ? "outside the picture, where your conversion first read past it: wrong"
                   : "outside the picture, written by your conversion: wrong";
    }
    if (cutOut) {
        return !cell.wrong              ? "right"
               : cell.yours == "stayed" ? "wrong: its wrong bytes stayed as they were before "
                                          "the call"
                                        : "wrong";
    }
    return (cell.wrong ? "wrong: yours from " : "yours from ") + placeWords(cell.yours) +
           "; right from " + placeWords(cell.right);
}

static std::string pictureTableHtml(const PictureTable& table) {
    std::string html = "<table class=\"text-form\"><caption>" + htmlEscaped(table.caption) +
                       "</caption><tr><th></th>";
    for (int column : table.columns) {
        html += "<th scope=\"col\">column " + std::to_string(column) + "</th>";
    }
    html += "</tr>";
    for (size_t r = 0; r < table.rows.size(); ++r) {
        html += "<tr><th scope=\"row\">row " + std::to_string(table.rows[r]) + "</th>";
        for (const PictureCell& cell : table.cells[r]) {
            html += "<td>" + htmlEscaped(cellWords(cell, table.cutOut)) + "</td>";
        }
        html += "</tr>";
    }
    return html + "</table>";
}

std::string drawingHtml(const Verdict& verdict) {
    if (verdict.drawing.empty()) {
        return "";
    }
    const PictureTable& table = verdict.drawingTable;
    return "<figure class=\"drawing\">" +
           inlinePicture(verdict.drawing, table.sentence.empty()
                                              ? "the smallest picture that came out wrong, enlarged"
                                              : table.sentence) +
           "<figcaption>" +
           htmlEscaped(table.title.empty()
                           ? "The smallest picture that came out wrong, a cell for each pixel: "
                             "the row and column its bytes came from, the wrong ones outlined in "
                             "red."
                           : table.title) +
           "</figcaption>" + (table.cells.empty() ? "" : pictureTableHtml(table)) + "</figure>";
}
