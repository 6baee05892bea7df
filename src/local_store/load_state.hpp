// Reading the stored state: one table's rows in display order, and the whole
// LoadedLocalAppState a page hydrates from. Reading takes no lock and writes nothing.
#pragma once

#include <filesystem>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "local_store/local_table.hpp"
#include "local_store/sqlite.hpp"

namespace qv {

// Rows in natural order (first insertion), then stably sorted by their position in the
// table's stored order list; rows the list does not name follow in natural order.
Result<std::vector<Json>> load_local_table(sqlite::Connection& connection, LocalTable table);

// { hasData, supportsRowChanges, athletes, events, registrations, drafts, results, settings }
Result<Json> load_local_app_state(const std::filesystem::path& database_path);

}  // namespace qv
