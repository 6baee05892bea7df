// The file pieces every Megalink command shares: the operating system's error text as the
// Megalink texts carry it, the component-wise comparison of two folder paths, and the
// temporary file `.quorvalinde-{pid}-{nanos}.tmp` that every Megalink write goes through
// (created new in the target folder, written, flushed; the caller moves it into place or
// deletes it). Nothing here follows a symbolic link it did not mean to.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv::megalink {

// "{message} (os error {code})", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int code);
// The same as a system error of that errno, after a sentence of the caller's when given.
Error os_error(int code, std::string_view before = {});

// True when both paths name the same folder component by component: repeated separators,
// a trailing separator and "." components are ignored; letter case counts; ".." is kept.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Who may read a temporary file: the exchange folder and the user's chosen places follow
// the umask (another program reads them); the program's own data folder is for the user alone.
enum class FileAccess { shared, private_to_user };

// Creates `.quorvalinde-{pid}-{nanos}.tmp` in the folder (never an existing entry, never
// through a link), writes and flushes the bytes, and answers its path. On a write or flush
// failure the file is deleted. Failures answer the OS error text alone.
Result<std::filesystem::path> write_temp_file(const std::filesystem::path& folder, std::string_view bytes,
                                              FileAccess access);

// Moves the temporary file onto the target, replacing an existing file; on failure the
// temporary file is deleted and the OS error text answered.
Status move_replacing(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Moves the temporary file to the target only when nothing has the target's name; answers
// the errno of the failure (EEXIST when the name is taken), leaving the temporary file.
int move_without_replacing(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Opens the folder for listing and closes the listing at once.
Status open_folder_listing(const std::filesystem::path& folder);

// Milliseconds since 1970-01-01 UTC of a wall-clock reading, 0 before that.
std::int64_t unix_millis(std::chrono::system_clock::time_point at);

}  // namespace qv::megalink
