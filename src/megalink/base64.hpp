// Standard base64 (RFC 4648 alphabet, `=` padding to a multiple of four characters) of the
// exchange files' bytes, and the length such a text has.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::megalink {

inline std::uint64_t base64_length(std::uint64_t byte_count) { return 4 * ((byte_count + 2) / 3); }

inline std::string base64_encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(base64_length(bytes.size()));
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]),
                   c = static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[a >> 2];
        out += alphabet[((a & 3) << 4) | (b >> 4)];
        out += alphabet[((b & 15) << 2) | (c >> 6)];
        out += alphabet[c & 63];
    }
    if (const std::size_t left = bytes.size() - i; left > 0) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = left == 2 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        out += alphabet[a >> 2];
        out += alphabet[((a & 3) << 4) | (b >> 4)];
        out += left == 2 ? alphabet[(b & 15) << 2] : '=';
        out += '=';
    }
    return out;
}

}  // namespace qv::megalink
