// The schema of quorvalinde.db and the start-up routine that brings it up.
#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace qv {

// Opens (creating when missing) the database, runs the schema batch in one call and closes
// the connection. Fails with the database's own message.
Status init_local_database(const std::filesystem::path& database_path);

}  // namespace qv
