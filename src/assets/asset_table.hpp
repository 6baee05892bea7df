// The embedded front end: a constant table from path ("/stevne-demo.html") to the file's
// Brotli-compressed bytes, built into the executable, and the look-up rules the pages are
// served by.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

struct AssetEntry {
    std::string_view key;         // path with a leading "/"
    std::string_view compressed;  // Brotli bytes
};

// The table generated at build time from outputs/.
std::span<const AssetEntry> embedded_assets();

struct ServedAsset {
    std::string key;  // the entry that answered
    std::string mime_type;
    std::string content;  // decompressed bytes
};

// MIME type by extension (.js and .mjs as JavaScript, text types in UTF-8).
std::string mime_type_for(std::string_view path);

// Decompresses one Brotli stream; nothing when the bytes are not valid Brotli.
std::optional<std::string> brotli_decompress(std::string_view compressed);

// Answers a request path: an empty path or "/" is /index.html; "?query" and "#fragment" are
// ignored; a path that is no key is tried with ".html", then "/index.html", and last the
// request gets /index.html.
std::optional<ServedAsset> serve_asset(std::span<const AssetEntry> table, std::string_view request_path);

}  // namespace qv
