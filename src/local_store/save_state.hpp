// The whole-state writer: empties the five local tables and refills them from a
// LocalAppState, drops the stored order lists and stores the settings, all in one
// transaction. It takes no lock; its callers hold the reset gate or own the file.
#pragma once

#include <filesystem>

#include "common/result.hpp"
#include "local_store/local_records.hpp"

namespace qv {

Status write_local_app_state(const std::filesystem::path& database_path, const LocalAppState& state);

}  // namespace qv
