/*
 * Reads, writes and deletes single rows of the settings table through short-lived prepared
 * statements. Both kinds of write turn their value into canonical JSON text and end in the same
 * upsert, while both reads share one query. Nothing here opens a transaction, so a caller that
 * needs several changes to stand or fall together must begin one on the connection it passes in.
 */
#include "local_store/settings_rows.hpp"


namespace qv {
namespace {

// The conflict branch sets updated_at itself because the column default applies only to a new row.
Status upsert_setting_text(sqlite::Connection& connection, const std::string& key, const std::string& value) {
    auto statement = connection.prepare(
        "INSERT INTO application_settings (setting_key, setting_value) VALUES (?1, ?2) "
        "ON CONFLICT(setting_key) DO UPDATE SET setting_value = excluded.setting_value, "
        "updated_at = CURRENT_TIMESTAMP");
    if (!statement) return std::move(statement).take_error();
    if (auto bound = statement->bind_text(1, key); !bound) return bound;
    if (auto bound = statement->bind_kept_text(2, value); !bound) return bound;
    return statement->run();
}

}  // namespace

std::string order_setting_key(LocalTable table) { return "local_app_order:" + std::string(info(table).name); }

// The text is copied inside the callback, while the view is still valid. A stored empty text gives
// a set optional, so it stays distinct from a missing row.
Result<std::optional<std::string>> read_setting(sqlite::Connection& connection, const std::string& key) {
    std::optional<std::string> text;
    auto read = read_setting_view(connection, key, [&](std::optional<std::string_view> stored) {
        if (stored) text.emplace(*stored);
    });
    if (!read) return std::move(read).take_error();
    return text;
}

// On success take runs exactly once, and on an error not at all. The view must not be kept after
// take returns, because the statement ends with this function.
Status read_setting_view(sqlite::Connection& connection, const std::string& key,
                         const std::function<void(std::optional<std::string_view>)>& take) {
    auto statement = connection.prepare("SELECT setting_value FROM application_settings WHERE setting_key = ?1");
    if (!statement) return std::move(statement).take_error();
    if (auto bound = statement->bind_text(1, key); !bound) return bound;
    auto row = statement->step();
    if (!row) return std::move(row).take_error();
    if (!*row) take(std::nullopt);
    else take(statement->column_view(0));
    return {};
}

// An empty vector still stores a row, holding an empty array; only delete_setting removes the row.
Status write_setting(sqlite::Connection& connection, const std::string& key, const std::vector<std::string>& texts) {
    Json list = Json::array();
    for (const auto& text : texts) list.push_back(text);
    auto text = canonical_json(list);
    if (!text) return std::move(text).take_error();
    return upsert_setting_text(connection, key, *text);
}

Status write_local_settings(sqlite::Connection& connection, const Json& settings_object) {
    return write_local_settings_value(connection, settings_object);
}

Status write_local_settings_value(sqlite::Connection& connection, const Json& value) {
    auto text = canonical_json(value);
    if (!text) return std::move(text).take_error();
    return upsert_setting_text(connection, local_app_state_key, *text);
}

// A key without a row is no error, as a DELETE in SQLite may match nothing.
Status delete_setting(sqlite::Connection& connection, const std::string& key) {
    auto statement = connection.prepare("DELETE FROM application_settings WHERE setting_key = ?1");
    if (!statement) return std::move(statement).take_error();
    if (auto bound = statement->bind_text(1, key); !bound) return bound;
    return statement->run();
}

// One wrong item rejects the whole list: ["a", 1] gives nothing, while [] gives an empty list.
std::optional<std::vector<std::string>> parse_text_list(const std::string& text) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    std::vector<std::string> keys;
    keys.reserve(parsed->size());
    for (const auto& item : *parsed) {
        if (!item.is_string()) return std::nullopt;
        keys.push_back(item.get<std::string>());
    }
    return keys;
}

}  // namespace qv
