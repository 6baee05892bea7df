#include "local_store/load_state.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "local_store/settings_rows.hpp"

namespace qv {
namespace {

constexpr std::size_t no_position = std::numeric_limits<std::size_t>::max();

void sort_by_order_list(std::vector<Json>& rows, LocalTable table, const std::vector<std::string>& order) {
    std::unordered_map<std::string, std::size_t> positions;
    positions.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) positions[order[i]] = i;  // a repeated key keeps its last place

    const std::string member(info(table).row_key);
    std::vector<std::pair<std::size_t, std::size_t>> keyed;  // (position, natural index)
    keyed.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::size_t position = no_position;
        if (rows[i].is_object()) {
            auto key = rows[i].find(member);
            if (key != rows[i].end() && key->is_string()) {
                auto found = positions.find(key->get_ref<const std::string&>());
                if (found != positions.end()) position = found->second;
            }
        }
        keyed.emplace_back(position, i);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Json> sorted;
    sorted.reserve(rows.size());
    for (const auto& [position, index] : keyed) sorted.push_back(std::move(rows[index]));
    rows = std::move(sorted);
}

}  // namespace

Result<std::vector<Json>> load_local_table(sqlite::Connection& connection, LocalTable table) {
    auto statement = connection.prepare("SELECT data_json FROM " + std::string(info(table).name) +
                                        " ORDER BY updated_at, rowid");
    if (!statement) return std::move(statement).take_error();
    std::vector<Json> rows;
    for (;;) {
        auto row = statement->step();
        if (!row) return std::move(row).take_error();
        if (!*row) break;
        auto parsed = parse_json(statement->column_text(0));
        if (!parsed) return std::move(parsed).take_error();
        rows.push_back(std::move(parsed).value());
    }

    auto order_text = read_setting(connection, order_setting_key(table));
    if (!order_text) return std::move(order_text).take_error();
    if (*order_text) {
        if (auto order = parse_text_list(**order_text)) sort_by_order_list(rows, table, *order);
    }
    return rows;
}

Result<Json> load_local_app_state(const std::filesystem::path& database_path) {
    auto connection = sqlite::Connection::open(database_path);
    if (!connection) return std::move(connection).take_error();

    Json lists = Json::object();
    bool any_rows = false;
    for (const auto& table : local_tables()) {
        auto rows = load_local_table(*connection, table.table);
        if (!rows) return std::move(rows).take_error();
        any_rows = any_rows || !rows->empty();
        Json list = Json::array();
        for (auto& row : *rows) list.push_back(std::move(row));
        lists[std::string(table.name)] = std::move(list);
    }

    auto stored = read_setting(*connection, local_app_state_key);
    if (!stored) return std::move(stored).take_error();
    Json settings = Json::object();
    if (*stored) {
        if (auto parsed = parse_json(**stored)) settings = std::move(parsed).value();
    }

    Json answer = Json::object();
    answer["hasData"] = stored->has_value() || any_rows;
    answer["supportsRowChanges"] = true;
    for (const auto& table : local_tables()) answer[std::string(table.name)] = std::move(lists[std::string(table.name)]);
    answer["settings"] = std::move(settings);
    return answer;
}

}  // namespace qv
