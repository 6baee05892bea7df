// Writing one record into its local table: the row key and event-id checks, the columns
// derived from the record, and the record's canonical JSON text. An update never touches
// updated_at, so a row keeps its place in the natural load order.
#pragma once

#include <array>
#include <optional>

#include "common/json.hpp"
#include "common/result.hpp"
#include "local_store/local_table.hpp"
#include "sqlite/sqlite.hpp"

namespace qv {

// The record's row key when it is a non-empty JSON string.
std::optional<std::string> row_key_of(LocalTable table, const Json& record);

// Keeps one prepared upsert per table for the life of a connection's transaction, so a
// save of many rows prepares each statement once.
class LocalRowWriter {
public:
    explicit LocalRowWriter(sqlite::Connection& connection) : connection_(connection) {}
    Status upsert(LocalTable table, const Json& record);

private:
    Result<sqlite::Statement*> statement_for(LocalTable table);
    sqlite::Connection& connection_;
    std::array<std::optional<sqlite::Statement>, 5> statements_;
};

// Writes one record; fails with "Lokal oppføring i {table} mangler ID." or
// "... mangler Stevne-ID." or the database's message.
Status upsert_local_row(sqlite::Connection& connection, LocalTable table, const Json& record);

}  // namespace qv
