#include "local_store/load_state.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "local_store/row_parsing.hpp"
#include "local_store/settings_rows.hpp"
#include "local_store/stored_json.hpp"

namespace qv {
namespace {

constexpr std::size_t rows_per_chunk = 1024;
constexpr std::size_t no_position = std::numeric_limits<std::size_t>::max();

// A table's texts in natural order, handed to the checker in chunks while they are read.
struct TableRead {
    std::vector<std::size_t> chunks;  // chunk numbers, in row order
    std::size_t rows = 0;
    std::optional<std::string> read_error;
};

TableRead read_table(sqlite::Connection& connection, const LocalTableInfo& table, StoredRowChecker& checker) {
    TableRead read;
    auto statement =
        connection.prepare("SELECT data_json FROM " + std::string(table.name) + " ORDER BY updated_at, rowid");
    if (!statement) {
        read.read_error = statement.error();
        return read;
    }
    RowChunk chunk;
    for (;;) {
        auto row = statement->step();
        if (!row) {
            read.read_error = row.error();
            break;
        }
        if (!*row) break;
        chunk.add(statement->column_view(0));
        ++read.rows;
        if (chunk.rows() == rows_per_chunk) {
            // The next chunk starts with room for rows like these, so it grows without copies.
            RowChunk next;
            next.text.reserve(chunk.text.size() + chunk.text.size() / 4);
            next.ends.reserve(rows_per_chunk);
            read.chunks.push_back(checker.submit(std::exchange(chunk, std::move(next)), table.row_key));
        }
    }
    if (chunk.rows() > 0) read.chunks.push_back(checker.submit(std::move(chunk), table.row_key));
    return read;
}

// The rows' text as a JSON array: the chunks as they stand, or row by row in display order.
std::vector<std::uint8_t> array_text(const std::vector<const CheckedChunk*>& chunks, std::size_t rows,
                                     const std::vector<std::string>* order) {
    std::size_t size = 2;
    for (const auto* chunk : chunks) size += chunk->rows.text.size();
    std::vector<std::uint8_t> text;
    text.reserve(size);
    const auto append = [&text](std::string_view piece) {
        const auto* first = reinterpret_cast<const std::uint8_t*>(piece.data());
        text.insert(text.end(), first, first + piece.size());
    };
    text.push_back('[');
    if (order) {
        std::unordered_map<std::string_view, std::size_t> positions;
        positions.reserve(order->size());
        for (std::size_t i = 0; i < order->size(); ++i) positions[(*order)[i]] = i;  // a repeated key keeps its last place
        // (position in the order list, chunk, row), in natural order, then sorted stably.
        std::vector<std::pair<std::size_t, std::pair<std::size_t, std::size_t>>> keyed;
        keyed.reserve(rows);
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            for (std::size_t r = 0; r < chunks[c]->rows.rows(); ++r) {
                const auto& key = chunks[c]->keys[r];
                const auto found = key ? positions.find(*key) : positions.end();
                keyed.push_back({found == positions.end() ? no_position : found->second, {c, r}});
            }
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [position, place] : keyed) {
            append(chunks[place.first]->rows.row(place.second));
            text.push_back(',');
        }
    } else {
        for (const auto* chunk : chunks) append(chunk->rows.text);
    }
    if (rows > 0) text.pop_back();  // the comma after the last row
    text.push_back(']');
    return text;
}

// One table's list, after its chunks are checked. A refused text comes before a later read
// failure, as it would when read one by one.
Result<Json> assemble_table(sqlite::Connection& connection, LocalTable table, const TableRead& read,
                            const std::vector<Result<CheckedChunk>>& checked) {
    std::vector<const CheckedChunk*> chunks;
    chunks.reserve(read.chunks.size());
    for (const std::size_t number : read.chunks) {
        if (!checked[number]) return error(checked[number].error());
        chunks.push_back(&checked[number].value());
    }
    if (read.read_error) return error(*read.read_error);

    auto order_text = read_setting(connection, order_setting_key(table));
    if (!order_text) return std::move(order_text).take_error();
    std::optional<std::vector<std::string>> order;
    if (*order_text) order = parse_text_list(**order_text);
    return raw_json(array_text(chunks, read.rows, order ? &*order : nullptr));
}

// The settings value: the stored text when it reads strictly, an empty object otherwise.
Json settings_value(const std::string& text) {
    auto read = read_stored_json(text);
    if (!read) return Json::object();
    return raw_json(read->rewritten ? *read->rewritten : text);
}

}  // namespace

Result<Json> load_local_table(sqlite::Connection& connection, LocalTable table) {
    StoredRowChecker checker;
    const TableRead read = read_table(connection, info(table), checker);
    const auto checked = checker.finish();
    return assemble_table(connection, table, read, checked);
}

Result<Json> load_local_app_state(const std::filesystem::path& database_path) {
    auto connection = sqlite::Connection::open(database_path);
    if (!connection) return std::move(connection).take_error();

    // Every table is read first while the checker works; the answers are then taken in table
    // order, so the first failure is the one a table-by-table load would meet.
    StoredRowChecker checker;
    std::vector<TableRead> reads;
    for (const auto& table : local_tables()) {
        reads.push_back(read_table(*connection, table, checker));
        if (reads.back().read_error) break;
    }
    const auto checked = checker.finish();

    Json answer = Json::object();
    answer["hasData"] = false;
    answer["supportsRowChanges"] = true;
    bool any_rows = false;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const auto& table = local_tables()[i];
        auto list = assemble_table(*connection, table.table, reads[i], checked);
        if (!list) return std::move(list).take_error();
        any_rows = any_rows || reads[i].rows > 0;
        answer[std::string(table.name)] = std::move(list).value();
    }

    auto stored = read_setting(*connection, local_app_state_key);
    if (!stored) return std::move(stored).take_error();
    answer["hasData"] = stored->has_value() || any_rows;
    answer["settings"] = *stored ? settings_value(**stored) : Json::object();
    return answer;
}

}  // namespace qv
