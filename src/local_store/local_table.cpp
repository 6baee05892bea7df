/*
 * Keeps the fixed descriptions of the five tables in one static array, which info() indexes by
 * enum value and local_table_from_text() searches by name.
 */
#include "local_store/local_table.hpp"

namespace qv {

const std::array<LocalTableInfo, 5>& local_tables() {
    // Entries must stand in the enum's order: info(LocalTable::drafts) reads index 3, so a swapped
    // entry would pair a table with another's key column.
    static const std::array<LocalTableInfo, 5> tables{{
        {LocalTable::athletes, "athletes", "athlete_key", "localKey"},
        {LocalTable::events, "events", "event_id", "id"},
        {LocalTable::registrations, "registrations", "registration_id", "registrationId"},
        {LocalTable::drafts, "drafts", "draft_id", "draftId"},
        {LocalTable::results, "results", "result_id", "resultId"},
    }};
    return tables;
}

const LocalTableInfo& info(LocalTable table) { return local_tables()[static_cast<std::size_t>(table)]; }

// The match is exact, so "Events" finds nothing.
std::optional<LocalTable> local_table_from_text(std::string_view text) {
    for (const auto& entry : local_tables()) {
        if (entry.name == text) return entry.table;
    }
    return std::nullopt;
}

}  // namespace qv
