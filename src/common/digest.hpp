// Digests and byte-to-text forms over byte strings (std::string holding raw bytes): SHA-256,
// base64 with the standard alphabet and "=" padding, and hexadecimal text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The 32-byte SHA-256 digest of the bytes.
std::string sha256(std::string_view bytes);

std::string base64_encode(std::string_view bytes);
// Nothing when the text is not padded base64 of the standard alphabet.
std::optional<std::string> base64_decode(std::string_view text);

// Two digits per byte.
std::string hex_lower(std::string_view bytes);
std::string hex_upper(std::string_view bytes);

}  // namespace qv
