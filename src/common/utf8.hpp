// UTF-8 well-formedness: the length of the one encoded character a text holds at a place, and
// the scan of one JSON string that the strict readers of stored text share.
#pragma once

#include <cstddef>

namespace qv {

// The byte length of the well-formed UTF-8 sequence that starts at `p` (1 for ASCII), or 0
// when the bytes from `p` up to `end` do not start one: a stray continuation byte, an
// overlong form, a surrogate, a code point past U+10FFFF or a sequence cut short.
inline std::size_t utf8_sequence_length(const char* p, const char* end) {
    if (p == end) return 0;
    const auto lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return 0;
    if (static_cast<std::size_t>(end - p) < length) return 0;
    const auto second = static_cast<unsigned char>(p[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Scans one JSON string from its opening quote at `p` to just after its closing one: raw
// control bytes are refused, every other byte must belong to well-formed UTF-8, and each
// backslash sets `escaped` and is handed to `escape`, which checks the escape at `p` and moves
// `p` past it (the readers differ in which escapes they take). Answers whether the string was
// whole and valid.
template <class Escape>
bool scan_json_string(const char*& p, const char* end, bool& escaped, Escape&& escape) {
    ++p;
    while (p != end) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == '"') {
            ++p;
            return true;
        }
        if (byte == '\\') {
            escaped = true;
            if (!escape()) return false;
        } else if (byte < 0x20) {
            return false;
        } else {
            const std::size_t length = utf8_sequence_length(p, end);
            if (length == 0) return false;
            p += length;
        }
    }
    return false;
}

}  // namespace qv
