// The incremental writer: applies one LocalAppChanges (deleted keys, upserted records and
// display orders per table, then the settings and PC-sync changes) in one transaction.
// It takes no lock; the command holds the reset gate around it.
#pragma once

#include <filesystem>

#include "common/json.hpp"
#include "common/result.hpp"
#include "local_store/local_records.hpp"

namespace qv {

// Removes every key of deletes from the object, then sets every key of set: set wins.
void apply_field_changes(const LocalFieldChanges& changes, Json& object);

Status write_local_app_changes(const std::filesystem::path& database_path, const LocalAppChanges& changes);

}  // namespace qv
