/*
 * Turns one JSON record into an insert-or-update of its table row. The record is checked first,
 * then serialized, then bound to a statement that LocalRowWriter prepares once per table and
 * reuses. The whole record goes into data_json, and the members that have columns of their own are
 * copied beside it. No transaction is begun here; a caller writing many rows provides it.
 */
#include "local_store/upsert.hpp"


#include <string>

namespace qv {
namespace {

// A missing member and one of another type both read as empty text: "id": 7 gives the same result
// as no id.
std::string text_member(const Json& record, const char* name) {
    if (!record.is_object()) return {};
    auto it = record.find(name);
    if (it == record.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

bool manual_flag(const Json& record) {
    if (!record.is_object()) return false;
    auto it = record.find("manual");
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

// The parameter order here must match the binds in LocalRowWriter::upsert. Table and column names
// are joined into the text because SQL cannot bind identifiers; they come from info(), not from
// the record.
std::string upsert_sql(LocalTable table) {
    const auto& meta = info(table);
    const std::string name(meta.name);
    const std::string key(meta.key_column);
    switch (table) {
    case LocalTable::athletes:
        return "INSERT INTO athletes (athlete_key, nsf_id, shooter_id, first_name, last_name, club, source, "
               "reportable, data_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
               "ON CONFLICT(athlete_key) DO UPDATE SET nsf_id = excluded.nsf_id, shooter_id = excluded.shooter_id, "
               "first_name = excluded.first_name, last_name = excluded.last_name, club = excluded.club, "
               "source = excluded.source, reportable = excluded.reportable, data_json = excluded.data_json";
    case LocalTable::events:
        return "INSERT INTO events (event_id, data_json) VALUES (?1, ?2) "
               "ON CONFLICT(event_id) DO UPDATE SET data_json = excluded.data_json";
    default:
        return "INSERT INTO " + name + " (" + key + ", event_id, athlete_key, data_json) VALUES (?1, ?2, ?3, ?4) "
               "ON CONFLICT(" + key + ") DO UPDATE SET event_id = excluded.event_id, "
               "athlete_key = excluded.athlete_key, data_json = excluded.data_json";
    }
}

std::string missing_id_text(LocalTable table) {
    return "Lokal oppføring i " + std::string(info(table).name) + " mangler ID.";
}

std::string missing_event_text(LocalTable table) {
    return "Lokal oppføring i " + std::string(info(table).name) + " mangler Stevne-ID.";
}

}  // namespace

// An empty key counts as missing. write_local_app_state finds duplicates with this same function,
// so its check and the stored key agree.
std::optional<std::string> row_key_of(LocalTable table, const Json& record) {
    std::string key = text_member(record, std::string(info(table).row_key).c_str());
    if (key.empty()) return std::nullopt;
    return key;
}

// The table's enum value is the index of its slot. A failed prepare leaves the slot empty, so the
// next call tries again. The returned pointer refers into the writer and must not outlive it.
Result<sqlite::Statement*> LocalRowWriter::statement_for(LocalTable table) {
    auto& slot = statements_[static_cast<std::size_t>(table)];
    if (!slot) {
        auto prepared = connection_.prepare(upsert_sql(table));
        if (!prepared) return std::move(prepared).take_error();
        slot.emplace(std::move(prepared).value());
    }
    return &*slot;
}

Status LocalRowWriter::upsert(LocalTable table, const Json& record) {
    auto key = row_key_of(table, record);
    if (!key) return error(missing_id_text(table));

    std::string event_id;
    // The tables other than athletes and events require an event ID. The check comes before the
    // statement is touched, so a refused record binds nothing.
    if (table != LocalTable::athletes && table != LocalTable::events) {
        event_id = text_member(record, "eventId");
        if (event_id.empty()) return error(missing_event_text(table));
    }

    // Canonical text has its object members sorted, which lets read_stored_json hand it on without
    // rewriting it.
    auto written = canonical_json(record);
    if (!written) return std::move(written).take_error();
    const std::string& data_json = *written;
    auto statement = statement_for(table);
    if (!statement) return std::move(statement).take_error();
    // The statement may have run for an earlier record, and SQLite refuses new binds until it is
    // reset.
    sqlite::Statement& insert = **statement;
    (void)insert.reset();

    std::vector<std::string> texts;
    Status bound;
    switch (table) {
    case LocalTable::athletes: {
        const bool manual = manual_flag(record);
        const std::string shooter_id = text_member(record, "id");
        // A manual athlete gets 0 even with an id; otherwise an id gives 1 and no id gives 0. The
        // source column depends on manual alone.
        const int reportable = manual ? 0 : (shooter_id.empty() ? 0 : 1);
        texts = {*key, text_member(record, "nsfId"), shooter_id, text_member(record, "firstName"),
                 text_member(record, "lastName"), text_member(record, "club"), manual ? "local" : "nsf"};
        // texts[0] to texts[6] fill ?1 to ?7. The loop stops at the first failed bind, and the
        // checks below then skip the rest, so the first error is the one returned.
        for (std::size_t i = 0; i < texts.size() && bound; ++i) bound = insert.bind_text(static_cast<int>(i + 1), texts[i]);
        if (bound) bound = insert.bind_int(8, reportable);
        if (bound) bound = insert.bind_text(9, data_json);
        break;
    }
    case LocalTable::events:
        bound = insert.bind_text(1, *key);
        if (bound) bound = insert.bind_text(2, data_json);
        break;
    default: {
        const std::string athlete_key = text_member(record, "athleteKey");
        bound = insert.bind_text(1, *key);
        if (bound) bound = insert.bind_text(2, event_id);
        if (bound) bound = insert.bind_text(3, athlete_key);
        if (bound) bound = insert.bind_text(4, data_json);
        break;
    }
    }
    if (!bound) return bound;
    // The outcome is kept before the reset, so the caller gets the result of the run itself.
    auto done = insert.run();
    (void)insert.reset();
    return done;
}

// Prepares a statement for this one row; for many rows, keep one LocalRowWriter instead.
Status upsert_local_row(sqlite::Connection& connection, LocalTable table, const Json& record) {
    LocalRowWriter writer(connection);
    return writer.upsert(table, record);
}

}  // namespace qv
