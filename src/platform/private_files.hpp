// The program's own folders and files are for the user alone: folders 0700 and files 0600,
// whatever the umask. New ones are created so; existing ones are tightened (group and other
// access removed) where start-up meets them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace qv {

inline constexpr mode_t private_folder_mode = 0700;
inline constexpr mode_t private_file_mode = 0600;

// The operating system's message for an errno value, e.g. "No space left on device".
std::string os_message(int code);

// Creates the folder with any missing parents, each new one 0700, and tightens the folder
// itself when it exists, as far as the file system allows. Fails with the operating system's
// message when it cannot be created ("Not a directory" when something else has its name).
Status make_private_folder(const std::filesystem::path& folder);

// Creates an empty file 0600 when nothing has the name yet; an existing entry is left alone.
Status create_private_file(const std::filesystem::path& file);

// Removes group and other access from an existing file or folder; links are not followed and
// a missing entry is no failure.
Status tighten(const std::filesystem::path& path);

// The same for every regular file directly inside the folder (missing folder: no failure).
Status tighten_files_in(const std::filesystem::path& folder);

}  // namespace qv
