// Reading and writing the small protected files of the data folder: opened without
// following a link, checked on the opened handle (a regular file of modest size), written
// 0600 and flushed to disk before it counts as written. Failures carry the operating
// system's text alone, with the errno as the code.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv {

// The file's bytes; nothing when there is no file of that name.
Result<std::optional<std::string>> read_secret_file(const std::filesystem::path& path);

// Writes the bytes to the file (created 0600 or truncated) and flushes them.
Status write_secret_file(const std::filesystem::path& path, std::string_view bytes);

// The same for a file that must not exist yet ("File exists" when something has the name).
Status write_new_secret_file(const std::filesystem::path& path, std::string_view bytes);

// Flushes the folder's entries (a new name in it), as far as the file system allows.
void flush_folder(const std::filesystem::path& folder);

}  // namespace qv
