/*
 * Adds operations to the sync_queue table and summarises it as JSON for display. Each public
 * function opens its own connection, so the calls share no state but the database. The overview
 * takes two counts first and then maps the newest rows one by one; the first failure at any step
 * ends the call with that error and no partial result.
 */
#include "local_store/sync_queue.hpp"

#include "sqlite/sqlite.hpp"

namespace qv {
namespace {

// COUNT(*) yields one row even for an empty table, so the 0 is only a fallback for a query without
// rows.
Result<std::int64_t> count_with_status(sqlite::Connection& connection, const char* sql) {
    auto statement = connection.prepare(sql);
    if (!statement) return std::move(statement).take_error();
    auto row = statement->step();
    if (!row) return std::move(row).take_error();
    return *row ? statement->column_int(0) : 0;
}

const char* storage_class_name(int type) {
    switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_BLOB: return "Blob";
    case SQLITE_NULL: return "Null";
    default: return "Text";
    }
}

// A null status, for example, gives "Invalid column type Null at index: 2, name: status".
std::string column_type_text(const sqlite::Statement& row, int index, const char* name) {
    return "Invalid column type " + std::string(storage_class_name(row.column_type(index))) + " at index: " +
           std::to_string(index) + ", name: " + name;
}

// One queue row as a SyncQueueItem: four texts, then a text or null.
Result<Json> map_sync_queue_row(const sqlite::Statement& row) {
    // Both lists follow the column order of the SELECT in sync_queue_overview: names serves the
    // error text, keys the JSON. A change to one needs the same change in the others.
    static const char* names[] = {"entity_type", "operation", "status", "created_at", "error_message"};
    static const char* keys[] = {"entityType", "operation", "status", "createdAt", "errorMessage"};
    Json item = Json::object();
    for (int i = 0; i < 5; ++i) {
        const int type = row.column_type(i);
        // Only error_message, at index 4, may be null. A null in another column, or a number or
        // blob anywhere, is refused rather than converted.
        if (i == 4 && type == SQLITE_NULL) {
            item[keys[i]] = nullptr;
        } else if (type != SQLITE_TEXT) {
            return error(column_type_text(row, i, names[i]));
        } else {
            item[keys[i]] = row.column_text(i);
        }
    }
    return item;
}

}  // namespace

// The columns left out take their schema defaults: status becomes 'pending', so the new row counts
// as waiting at once, and error_message stays null.
Status insert_sync_operation(const std::filesystem::path& database_path, const SyncOperation& operation) {
    auto connection = sqlite::Connection::open(database_path);
    if (!connection) return std::move(connection).take_error();
    auto statement = connection->prepare(
        "INSERT INTO sync_queue (entity_type, entity_id, operation, payload_json) VALUES (?1, ?2, ?3, ?4)");
    if (!statement) return std::move(statement).take_error();
    const std::string* values[] = {&operation.entity_type, &operation.entity_id, &operation.operation,
                                   &operation.payload_json};
    // SQLite numbers parameters from 1 and the array starts at 0, so values[0] goes to ?1.
    for (int i = 0; i < 4; ++i) {
        if (auto bound = statement->bind_text(i + 1, *values[i]); !bound) return bound;
    }
    return statement->run();
}

Result<Json> sync_queue_overview(const std::filesystem::path& database_path) {
    auto connection = sqlite::Connection::open(database_path);
    if (!connection) return std::move(connection).take_error();
    auto pending = count_with_status(*connection, "SELECT COUNT(*) FROM sync_queue WHERE status = 'pending'");
    if (!pending) return std::move(pending).take_error();
    auto failed = count_with_status(*connection, "SELECT COUNT(*) FROM sync_queue WHERE status = 'failed'");
    if (!failed) return std::move(failed).take_error();

    // Ids grow with each insert, so descending id means newest first. Rows of every status are
    // listed, and the limit does not touch the counts: with 12 pending rows, pending is 12 and
    // items holds ten.
    auto statement = connection->prepare(
        "SELECT entity_type, operation, status, created_at, error_message FROM sync_queue ORDER BY id DESC LIMIT 10");
    if (!statement) return std::move(statement).take_error();
    Json items = Json::array();
    for (;;) {
        auto row = statement->step();
        if (!row) return std::move(row).take_error();
        if (!*row) break;
        auto item = map_sync_queue_row(*statement);
        if (!item) return std::move(item).take_error();
        items.push_back(std::move(item).value());
    }
    Json overview = Json::object();
    overview["pending"] = *pending;
    overview["failed"] = *failed;
    overview["items"] = std::move(items);
    return overview;
}

}  // namespace qv
