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

void append(std::vector<std::uint8_t>& text, std::string_view piece) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(piece.data());
    text.insert(text.end(), first, first + piece.size());
}

// The rows' text as a JSON array, appended to text: the chunks as they stand, or row by row
// in display order.
void append_array_text(std::vector<std::uint8_t>& text, const std::vector<const CheckedChunk*>& chunks,
                       std::size_t rows, const std::vector<std::string>* order) {
    const auto append = [&text](std::string_view piece) { qv::append(text, piece); };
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
}

// One table's rows, checked, with the display order they are written in.
struct TableRows {
    std::vector<const CheckedChunk*> chunks;
    std::size_t rows = 0;
    std::size_t text_size = 0;  // of every row's text with its comma
    std::optional<std::vector<std::string>> order;
};

// One table's rows after its chunks are checked. A refused text comes before a later read
// failure, as it would when read one by one.
Result<TableRows> checked_table(sqlite::Connection& connection, LocalTable table, const TableRead& read,
                                const std::vector<Result<CheckedChunk>>& checked) {
    TableRows rows;
    rows.rows = read.rows;
    rows.chunks.reserve(read.chunks.size());
    for (const std::size_t number : read.chunks) {
        if (!checked[number]) return error(checked[number].error());
        rows.chunks.push_back(&checked[number].value());
        rows.text_size += checked[number]->rows.text.size();
    }
    if (read.read_error) return error(*read.read_error);

    auto order_text = read_setting(connection, order_setting_key(table));
    if (!order_text) return std::move(order_text).take_error();
    if (*order_text) rows.order = parse_text_list(**order_text);
    return rows;
}

// The settings value's text: the stored text when it reads strictly, an empty object
// otherwise.
std::string settings_text(const std::string& text) {
    auto read = read_stored_json(text);
    if (!read) return "{}";
    return read->rewritten ? *read->rewritten : text;
}

// Room left in front of and behind the answer's text, so that the reply's envelope can be
// written around it in the same buffer.
constexpr std::size_t envelope_room = 256;

}  // namespace

Result<Json> load_local_table(sqlite::Connection& connection, LocalTable table) {
    StoredRowChecker checker;
    const TableRead read = read_table(connection, info(table), checker);
    const auto checked = checker.finish();
    auto rows = checked_table(connection, table, read, checked);
    if (!rows) return std::move(rows).take_error();
    std::vector<std::uint8_t> text;
    text.reserve(rows->text_size + 2);
    append_array_text(text, rows->chunks, rows->rows, rows->order ? &*rows->order : nullptr);
    return raw_json(std::move(text));
}

Result<Json> load_local_app_state(const std::filesystem::path& database_path, const WorkStarter& start) {
    auto connection = sqlite::Connection::open(database_path);
    if (!connection) return std::move(connection).take_error();
    return load_local_app_state(*connection, start, {});
}

Result<Json> load_local_app_state(sqlite::Connection& connection_held, const WorkStarter& start,
                                  const std::function<Status(sqlite::Connection&)>& in_snapshot) {
    auto* connection = &connection_held;
    // One read transaction: every table, order and the settings from the same moment, also
    // when another window's write commits while the load runs.
    auto snapshot = sqlite::Transaction::begin(*connection);
    if (!snapshot) return std::move(snapshot).take_error();
    if (in_snapshot) {
        if (auto marked = in_snapshot(*connection); !marked) return marked.failure();
    }

    // Every table is read first while the checker works; the answers are then taken in table
    // order, so the first failure is the one a table-by-table load would meet.
    StoredRowChecker checker(start);
    std::vector<TableRead> reads;
    for (const auto& table : local_tables()) {
        reads.push_back(read_table(*connection, table, checker));
        if (reads.back().read_error) break;
    }
    auto checked = checker.finish();

    std::vector<TableRows> tables;
    bool any_rows = false;
    std::size_t size = 64;  // the flags and the braces
    for (std::size_t i = 0; i < reads.size(); ++i) {
        auto rows = checked_table(*connection, local_tables()[i].table, reads[i], checked);
        if (!rows) return std::move(rows).take_error();
        any_rows = any_rows || rows->rows > 0;
        size += rows->text_size + local_tables()[i].name.size() + 8;
        tables.push_back(std::move(rows).value());
    }
    auto stored = read_setting(*connection, local_app_state_key);
    if (!stored) return std::move(stored).take_error();
    const std::string settings = *stored ? settings_text(**stored) : "{}";

    // The answer is written as the page receives it, as one text:
    // { hasData, supportsRowChanges, the five lists, settings }. Each table's chunks are
    // released once its list is written, so the rows are held about once throughout.
    std::vector<std::uint8_t> text;
    text.reserve(size + settings.size() + envelope_room);
    append(text, stored->has_value() || any_rows ? R"({"hasData":true)" : R"({"hasData":false)");
    append(text, R"(,"supportsRowChanges":true)");
    for (std::size_t i = 0; i < tables.size(); ++i) {
        append(text, ",\"" + std::string(local_tables()[i].name) + "\":");
        append_array_text(text, tables[i].chunks, tables[i].rows, tables[i].order ? &*tables[i].order : nullptr);
        for (const std::size_t number : reads[i].chunks) checked[number] = error("");
    }
    append(text, R"(,"settings":)");
    append(text, settings);
    text.push_back('}');
    return raw_json(std::move(text));
}

}  // namespace qv
