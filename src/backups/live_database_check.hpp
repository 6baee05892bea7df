// Telling whether a path the user chose names the live database file: the same path as
// written (component by component), or an existing entry that is the same file (links
// followed, compared by device and inode, so any other spelling of the path counts too).
#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace qv {

bool is_same_path_as_written(const std::filesystem::path& chosen, const std::filesystem::path& database);

// True when `chosen` names the database as written or exists and is the database file.
bool names_live_database(const std::filesystem::path& chosen, const std::filesystem::path& database);

// The database path with every link resolved; fails with the operating system's message.
Result<std::filesystem::path> final_database_path(const std::filesystem::path& database);

}  // namespace qv
