// Shelved messages the page fetches compressed: a page whose engine can inflate raw deflate
// data asks for a message under compressed_message_path instead of shelved_message_path and
// gets it as raw deflate data made with GIO's zlib compressor, in pieces compressed side by
// side on threads of their own (each piece from a fresh compressor, all but the last ended on
// a byte boundary and not final, so that they follow one another as one stream). A 22 MB
// start-up reply of JSON shrinks to about a twelfth, which the scheme carries in that many
// fewer pieces; the page inflates it with its own DecompressionStream("deflate-raw").
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace qv {

// The path below the scheme's origin under which the page fetches a shelved message
// compressed; the token follows it as in shelved_message_path.
inline constexpr std::string_view compressed_message_path = "/__bridge/deflate-message/";

// The text as one raw deflate stream, compressed for speed over size (the page waits for it).
Result<std::vector<std::uint8_t>> deflate_text(std::string_view text);

}  // namespace qv
