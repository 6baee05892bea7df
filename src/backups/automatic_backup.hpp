// Automatic backups of the local database.
#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace qv {

// Writes an automatic backup of the database into the backups folder beside it and answers
// the backup file's path.
Result<std::filesystem::path> create_automatic_backup(const std::filesystem::path& database_path);

}  // namespace qv
