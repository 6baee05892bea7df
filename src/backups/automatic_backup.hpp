// Automatic backups of the local database: copies made with VACUUM INTO into the folder
// "backups" beside the database, pruned to the ten newest by modification time, and the
// listing of those copies for the page.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qv {

inline constexpr std::size_t automatic_backups_kept = 10;

// The current local time as "%Y-%m-%d_%H-%M-%S"; used in every backup file name.
std::string backup_time_text();

// The folder "backups" inside the database's folder; "Kunne ikke finne programmets
// datamappe." when the path has no parent.
Result<std::filesystem::path> backup_folder_for(const std::filesystem::path& database_path);

// Writes "Quorvalinde automatisk backup {time}.db" (first under a temporary name, moved into
// place once checked whole; never replacing a file of that name) and prunes the folder to
// the newest ten backup files. Answers the new file's path. Takes no lock: callers hold the
// reset gate where they need it.
Result<std::filesystem::path> create_automatic_backup(const std::filesystem::path& database_path);

// Whether a file name is one that create_automatic_backup gives its copies.
bool is_automatic_backup_name(std::string_view name);

// Removes the temporary copies that an interrupted create_automatic_backup left in the backup
// folder (only its own, and none that a running copy still writes). Run at start.
void remove_interrupted_backup_copies(const std::filesystem::path& database_path);

// [{ name, path, sizeBytes, createdAt }] newest first; empty when the folder is missing
// (it is never created here).
Result<Json> list_automatic_backups(const std::filesystem::path& database_path);

}  // namespace qv
