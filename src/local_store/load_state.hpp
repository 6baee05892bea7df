// Reading the stored state: one table's rows in display order, and the whole
// LoadedLocalAppState a page hydrates from. Reading takes no lock and writes nothing.
// Every stored text is checked with the strict reader of stored JSON; a text it refuses
// fails the load with the reader's message.
#pragma once

#include <filesystem>
#include <functional>

#include "common/json.hpp"
#include "common/result.hpp"
#include "local_store/local_table.hpp"
#include "local_store/row_parsing.hpp"
#include "sqlite/sqlite.hpp"

namespace qv {

// The table's rows as one JSON array, written as the page receives it (a raw_json value):
// rows in natural order (first insertion), then stably sorted by the position of their
// record's row key in the table's stored order list; rows the list does not name follow in
// natural order.
Result<Json> load_local_table(sqlite::Connection& connection, LocalTable table);

// { hasData, supportsRowChanges, athletes, events, registrations, drafts, results, settings },
// read in one read transaction and answered as one raw_json text, with room left in its
// buffer for the reply's envelope around it. The rows' texts are checked by work handed to
// start (the pool for blocking work) while the tables are read.
Result<Json> load_local_app_state(const std::filesystem::path& database_path,
                                  const WorkStarter& start = start_in_place);
// The same over an open connection. in_snapshot, when given, runs first inside the read
// transaction (so it sees the moment the load reads); its failure fails the load.
Result<Json> load_local_app_state(sqlite::Connection& connection, const WorkStarter& start,
                                  const std::function<Status(sqlite::Connection&)>& in_snapshot);

}  // namespace qv
