// Saving a complete copy of the local database where the user chooses, and replacing the
// local database with such a copy. Saving keeps the copy's bytes for an online backup when
// they fit its limit. Restoring takes an automatic backup first, works on a copy beside the
// database ("quorvalinde.restore") that gets the schema and loses the PC-sync state, and puts
// it in place with one rename, so there is never a moment without a database; then every
// page is told to load the restored state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "commands/command_definition.hpp"
#include "common/result.hpp"

namespace qv {

class CommandTable;

inline constexpr std::uint64_t online_backup_limit_bytes = 8'388'608;
inline constexpr const char* backup_filter_name = "Quorvalinde-backup";
// Sent to every page once a restore has replaced the database; payload {path, window}, the
// label of the window that asked for the restore (that page reloads on its own).
inline constexpr const char* backup_restored_event = "quorvalinde-backup-restored";

// Whether a file of this size may be kept for, and sent as, an online backup.
inline bool fits_online_backup(std::uint64_t size_bytes) { return size_bytes <= online_backup_limit_bytes; }

// An SQLite database holding the table application_settings; otherwise the refusal text.
Status validate_backup_file(const std::filesystem::path& path);

// quorvalinde.db -> quorvalinde.restore
std::filesystem::path restore_working_copy_path(const std::filesystem::path& database_path);

Outcome export_local_backup(Invocation& call);
Outcome import_local_backup(Invocation& call);

}  // namespace qv
