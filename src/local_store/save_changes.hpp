// The incremental writer: applies one LocalAppChanges (deleted keys, upserted records and
// display orders per table, then the settings and PC-sync changes) in one transaction.
// It takes no lock; the command holds the reset gate around it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"
#include "local_store/local_records.hpp"

namespace qv {

// Removes every key of deletes from the object, then sets every key of set: set wins.
void apply_field_changes(const LocalFieldChanges& changes, Json& object);

// How a merge reads the stored settings row: `members` keeps the stored text of the members
// it does not change when the row is in the form the store writes (and reads any other row
// whole); `whole` always reads the row into a tree. Both give the same text.
enum class SettingsReading { members, whole };

// The settings row's text after the settings and PC-sync changes of changes, from the stored
// text (nothing: no row), or the PC-sync refusal.
Result<std::string> merged_settings_text(const std::optional<std::string>& stored, const LocalAppChanges& changes,
                                         SettingsReading reading = SettingsReading::members);

Status write_local_app_changes(const std::filesystem::path& database_path, const LocalAppChanges& changes);

}  // namespace qv
