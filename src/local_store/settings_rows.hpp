// The settings rows of application_settings: the page's settings object under
// "local_app_state" and each table's display order under "local_app_order:{table}".
// Every write is an upsert that also refreshes updated_at.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "local_store/local_table.hpp"
#include "sqlite/sqlite.hpp"

namespace qv {

inline constexpr const char* local_app_state_key = "local_app_state";

// "local_app_order:{table}"
std::string order_setting_key(LocalTable table);

// The stored text, or nothing when no row has the key.
Result<std::optional<std::string>> read_setting(sqlite::Connection& connection, const std::string& key);
// Hands the stored text to `take` (nothing when no row has the key) while the statement holds
// it: a reader that parses a large row does not copy it first.
Status read_setting_view(sqlite::Connection& connection, const std::string& key,
                         const std::function<void(std::optional<std::string_view>)>& take);
// Stores the JSON array text of the keys.
Status write_setting(sqlite::Connection& connection, const std::string& key, const std::vector<std::string>& texts);
// Stores the settings object under "local_app_state".
Status write_local_settings(sqlite::Connection& connection, const Json& settings_object);
// Stores any JSON value under "local_app_state".
Status write_local_settings_value(sqlite::Connection& connection, const Json& value);
Status delete_setting(sqlite::Connection& connection, const std::string& key);

// A stored order text read as a JSON array of texts; nothing when it is not one.
std::optional<std::vector<std::string>> parse_text_list(const std::string& text);

}  // namespace qv
