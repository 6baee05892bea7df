// The records the local store takes from the page: the whole state (LocalAppState) and
// the incremental changes (LocalAppChanges with its parts).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "local_store/local_table.hpp"

namespace qv {

struct LocalAppState {
    // One JSON array per table, indexed by LocalTable, elements taken as they came.
    std::array<Json, 5> lists;
    Json settings;
    const Json& list(LocalTable table) const { return lists[static_cast<std::size_t>(table)]; }
};

struct LocalFieldChanges {
    Json set = Json::object();
    std::vector<std::string> deletes;
};

struct LocalSyncChanges {
    LocalFieldChanges fields;
    LocalFieldChanges baseline;
};

struct LocalTableChanges {
    LocalTable table = LocalTable::events;
    std::vector<Json> upserts;
    std::vector<std::string> deletes;
    std::optional<std::vector<std::string>> order;
};

struct LocalAppChanges {
    std::vector<LocalTableChanges> rows;
    std::optional<LocalFieldChanges> settings;
    std::optional<LocalSyncChanges> sync;
};

}  // namespace qv
