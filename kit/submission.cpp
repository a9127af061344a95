#include "submission.h"

#include <cstddef>

// Text saved as UTF-16, as some Windows editors do: a byte order mark, or a NUL byte beside
// every character of a text in ASCII (at even places, or at odd ones, but not both).
static bool isUtf16(const std::string& text) {
    if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0) {
        return true;
    }
    size_t nuls[2] = {0, 0};
    for (size_t at = 0; at < text.size(); ++at) {
        nuls[at % 2] += text[at] == '\0';
    }
    const size_t pairs = text.size() / 2;
    return pairs > 0 && (nuls[0] == 0) != (nuls[1] == 0) && nuls[0] + nuls[1] >= (pairs + 1) / 2;
}

std::string sourceProblem(const std::string& text) {
    if (text.empty()) {
        return "the file is empty";
    }
    if (isUtf16(text)) {
        return "the file is UTF-16; save it as UTF-8";
    }
    if (text.find('\0') != std::string::npos) {
        return "not a text file";
    }
    return "";
}

std::string validUtf8(const std::string& text) {
    std::string valid;
    for (size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80         ? 1
                              : (lead >> 5) == 6  ? 2
                              : (lead >> 4) == 14 ? 3
                              : (lead >> 3) == 30 ? 4
                                                  : 0;
        bool fits = length > 0 && at + length <= text.size() && (length > 1 || lead < 0x80);
        for (size_t next = 1; fits && next < length; ++next) {
            fits = (static_cast<unsigned char>(text[at + next]) & 0xC0) == 0x80;
        }
        if (fits && length == 2 && lead < 0xC2) {
            fits = false; // an overlong form
        }
        valid += fits ? text.substr(at, length) : "\xEF\xBF\xBD";
        at += fits ? length : 1;
    }
    return valid;
}
