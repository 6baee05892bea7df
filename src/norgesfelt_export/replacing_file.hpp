// Writes a file the user chose: the bytes go to a temporary file beside it (".{name}.{tag}.tmp",
// created with the user's umask), which replaces the chosen path only once it is whole and
// flushed. On any failure the temporary file is removed and the chosen path is untouched.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace qv {

// Fails with the operating system's message.
Status write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

}  // namespace qv
