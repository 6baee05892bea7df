// Shelved messages the page fetches compressed: a page whose engine can decompress gzip asks
// for a message under compressed_message_path instead of shelved_message_path, and gets it as
// one gzip member made with GIO's zlib compressor on a thread of its own. A 22 MB start-up
// reply of JSON shrinks to about a twelfth, which the scheme carries in that many fewer
// pieces; the page inflates it with its own DecompressionStream.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace qv {

// The path below the scheme's origin under which the page fetches a shelved message as gzip;
// the token follows it as in shelved_message_path.
inline constexpr std::string_view compressed_message_path = "/__bridge/gzip-message/";

// The text as one gzip member, compressed for speed over size (the page waits for it).
Result<std::vector<std::uint8_t>> gzip_text(std::string_view text);

}  // namespace qv
