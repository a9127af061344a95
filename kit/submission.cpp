#include "submission.h"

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
