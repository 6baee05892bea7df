// The five local tables that hold the page's collections: their names, key columns, the
// record member that carries each row's key, and decoding of a table from its JSON text.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qv {

enum class LocalTable { athletes, events, registrations, drafts, results };

struct LocalTableInfo {
    LocalTable table;
    std::string_view name;        // table name and JSON text
    std::string_view key_column;  // primary-key column
    std::string_view row_key;     // record member holding the row key
};

// Every table, in the order in which all five are always handled.
const std::array<LocalTableInfo, 5>& local_tables();
const LocalTableInfo& info(LocalTable table);

// The table named by exactly one of the five JSON texts.
std::optional<LocalTable> local_table_from_text(std::string_view text);

}  // namespace qv
