#include "local_store/load_state.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "local_store/row_parsing.hpp"
#include "local_store/settings_rows.hpp"

namespace qv {
namespace {

constexpr std::size_t no_position = std::numeric_limits<std::size_t>::max();

// Rows whose key is in the order list come first, in its order; the others keep their
// natural order after them. The key of a row is its key column, which holds the record's
// row key as it was written.
void sort_by_order_list(std::vector<Json>& rows, const std::vector<std::string>& keys,
                        const std::vector<std::string>& order) {
    std::unordered_map<std::string, std::size_t> positions;
    positions.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) positions[order[i]] = i;  // a repeated key keeps its last place

    std::vector<std::pair<std::size_t, std::size_t>> keyed;  // (position, natural index)
    keyed.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto found = positions.find(keys[i]);
        keyed.emplace_back(found == positions.end() ? no_position : found->second, i);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Json> sorted;
    sorted.reserve(rows.size());
    for (const auto& [position, index] : keyed) sorted.push_back(std::move(rows[index]));
    rows = std::move(sorted);
}

// Reads a table's texts in natural order and hands them to the parser in chunks.
struct TableTexts {
    std::vector<std::size_t> chunks;  // chunk numbers, in row order
    std::vector<std::string> keys;    // the key column of every row, in row order
    std::optional<std::string> read_error;
};

constexpr std::size_t rows_per_chunk = 1024;

TableTexts read_table_texts(sqlite::Connection& connection, LocalTable table, StoredRowParser& parser) {
    TableTexts read;
    auto statement = connection.prepare("SELECT data_json, " + std::string(info(table).key_column) + " FROM " +
                                        std::string(info(table).name) + " ORDER BY updated_at, rowid");
    if (!statement) {
        read.read_error = statement.error();
        return read;
    }
    std::vector<std::string> texts;
    for (;;) {
        auto row = statement->step();
        if (!row) {
            read.read_error = row.error();
            break;
        }
        if (!*row) break;
        texts.push_back(statement->column_text(0));
        read.keys.push_back(statement->column_text(1));
        if (texts.size() == rows_per_chunk) read.chunks.push_back(parser.submit(std::exchange(texts, {})));
    }
    if (!texts.empty()) read.chunks.push_back(parser.submit(std::move(texts)));
    return read;
}

// The parsed rows of one table, in natural order then in its stored display order. A text
// that is not JSON comes before a later read failure, as it would when read one by one.
Result<std::vector<Json>> assemble_table(sqlite::Connection& connection, LocalTable table, const TableTexts& read,
                                         std::vector<Result<std::vector<Json>>>& parsed) {
    std::vector<Json> rows;
    for (const std::size_t number : read.chunks) {
        auto& chunk = parsed[number];
        if (!chunk) return std::move(chunk).take_error();
        for (auto& row : *chunk) rows.push_back(std::move(row));
    }
    if (read.read_error) return error(*read.read_error);

    auto order_text = read_setting(connection, order_setting_key(table));
    if (!order_text) return std::move(order_text).take_error();
    if (*order_text) {
        if (auto order = parse_text_list(**order_text)) sort_by_order_list(rows, read.keys, *order);
    }
    return rows;
}

}  // namespace

Result<std::vector<Json>> load_local_table(sqlite::Connection& connection, LocalTable table) {
    StoredRowParser parser;
    const TableTexts read = read_table_texts(connection, table, parser);
    auto parsed = parser.finish();
    return assemble_table(connection, table, read, parsed);
}

Result<Json> load_local_app_state(const std::filesystem::path& database_path) {
    auto connection = sqlite::Connection::open(database_path);
    if (!connection) return std::move(connection).take_error();

    // Every table is read first while the parser works; the answers are then taken in table
    // order, so the first failure is the one a table-by-table load would meet.
    StoredRowParser parser;
    std::vector<TableTexts> reads;
    for (const auto& table : local_tables()) {
        reads.push_back(read_table_texts(*connection, table.table, parser));
        if (reads.back().read_error) break;
    }
    auto parsed = parser.finish();

    Json lists = Json::object();
    bool any_rows = false;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const auto& table = local_tables()[i];
        auto rows = assemble_table(*connection, table.table, reads[i], parsed);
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
        if (auto value = parse_json(**stored)) settings = std::move(value).value();
    }

    Json answer = Json::object();
    answer["hasData"] = stored->has_value() || any_rows;
    answer["supportsRowChanges"] = true;
    for (const auto& table : local_tables()) answer[std::string(table.name)] = std::move(lists[std::string(table.name)]);
    answer["settings"] = std::move(settings);
    return answer;
}

}  // namespace qv
