/*
 * Computes SHA-256 digests and converts bytes to hexadecimal text and to and from base64. The
 * functions keep no state; the base64 encoder and decoder share one alphabet, in which a
 * character's index is its 6-bit value. Bytes are read as unsigned char, because a negative char
 * would spoil the shifts and table indexes.
 */
#include "common/digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace qv {
namespace {

constexpr std::string_view base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// "=" is not in the alphabet and gives -1, so the decoder refuses padding anywhere but at the end.
int base64_value(char c) {
    const auto at = base64_alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string hex(std::string_view bytes, const char* digits) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

}  // namespace

std::string sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        throw std::runtime_error("SHA-256 is not available");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out.push_back(base64_alphabet[(value >> shift) & 0x3F]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left, placed at the top of the 24 bits. "M" (0x4D) gives 0x4D0000,
        // whose first two digits are 19 and 16: "TQ==".
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(base64_alphabet[(value >> 18) & 0x3F]);
        out.push_back(base64_alphabet[(value >> 12) & 0x3F]);
        out.push_back(rest == 2 ? base64_alphabet[(value >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Only the last group may be padded: one "=" drops one output byte, two drop two.
        const std::size_t padding = last ? (text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0) : 0;
        unsigned value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int digit = 0;
            if (k < 4 - padding) {
                digit = base64_value(text[i + k]);
                if (digit < 0) return std::nullopt;
            }
            // A padded place counts as digit 0, so the group still fills 24 bits and the shifts
            // below hold.
            value = (value << 6) | static_cast<unsigned>(digit);
        }
        out.push_back(static_cast<char>((value >> 16) & 0xFF));
        if (padding < 2) out.push_back(static_cast<char>((value >> 8) & 0xFF));
        if (padding < 1) out.push_back(static_cast<char>(value & 0xFF));
    }
    return out;
}

std::string hex_lower(std::string_view bytes) { return hex(bytes, "0123456789abcdef"); }
std::string hex_upper(std::string_view bytes) { return hex(bytes, "0123456789ABCDEF"); }

}  // namespace qv
