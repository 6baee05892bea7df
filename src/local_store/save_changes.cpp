#include "local_store/save_changes.hpp"

#include <algorithm>
#include <unordered_set>

#include "local_store/settings_rows.hpp"
#include "sqlite/sqlite.hpp"
#include "local_store/upsert.hpp"
#include "local_store/written_members.hpp"

namespace qv {
namespace {

Status delete_rows(sqlite::Connection& connection, LocalTable table, const std::vector<std::string>& keys) {
    if (keys.empty()) return {};
    const auto& meta = info(table);
    auto statement = connection.prepare("DELETE FROM " + std::string(meta.name) + " WHERE " +
                                        std::string(meta.key_column) + " = ?1");
    if (!statement) return std::move(statement).take_error();
    for (const auto& key : keys) {
        (void)statement->reset();
        if (auto bound = statement->bind_text(1, key); !bound) return bound;
        if (auto done = statement->run(); !done) return done;
    }
    return {};
}

// Without a new order, deleted keys leave the stored order list (when it is readable).
Status prune_order(sqlite::Connection& connection, LocalTable table, const std::vector<std::string>& deleted) {
    const std::string key = order_setting_key(table);
    auto stored = read_setting(connection, key);
    if (!stored) return std::move(stored).take_error();
    if (!*stored) return {};
    auto order = parse_text_list(**stored);
    if (!order) return {};
    const std::unordered_set<std::string> gone(deleted.begin(), deleted.end());
    std::erase_if(*order, [&](const std::string& listed) { return gone.count(listed) > 0; });
    return write_setting(connection, key, *order);
}

Status apply_table_changes(sqlite::Connection& connection, LocalRowWriter& writer, const LocalTableChanges& entry) {
    if (auto deleted = delete_rows(connection, entry.table, entry.deletes); !deleted) return deleted;
    for (const auto& record : entry.upserts) {
        if (auto written = writer.upsert(entry.table, record); !written) return written;
    }
    if (entry.order) return write_setting(connection, order_setting_key(entry.table), *entry.order);
    if (!entry.deletes.empty()) return prune_order(connection, entry.table, entry.deletes);
    return {};
}

// The stored settings as an object to merge into: with members held as their stored text
// when the row is in written form, otherwise read whole (a row that is not an object, or
// not JSON, counts as an empty object).
Json stored_settings(std::optional<std::string_view> stored, SettingsReading reading) {
    if (!stored) return Json::object();
    if (reading == SettingsReading::members) {
        if (auto object = written_object(*stored)) return std::move(*object);
    }
    if (auto parsed = parse_json(*stored); parsed && parsed->is_object()) return std::move(parsed).value();
    return Json::object();
}

Status apply_sync_changes(const LocalSyncChanges& sync, Json& settings) {
    auto pc_sync = settings.find("pcSync");
    if (pc_sync != settings.end()) open_written_object(*pc_sync);
    if (pc_sync == settings.end() || !pc_sync->is_object()) return error("PC-synkronisering mangler lokalt grunnlag.");
    apply_field_changes(sync.fields, *pc_sync);
    auto baseline = pc_sync->find("baseline");
    if (baseline == pc_sync->end()) {
        (*pc_sync)["baseline"] = Json::object();
        baseline = pc_sync->find("baseline");
    } else {
        open_written_object(*baseline);
        if (!baseline->is_object()) return error("PC-synkronisering har ugyldig grunnlag.");
    }
    apply_field_changes(sync.baseline, *baseline);
    return {};
}

// apply_field_changes with each set value held as its written text: the value is written once,
// straight from the changes, instead of copied into the object (a large list, such as the
// imported athletes, would be copied whole) and written from there. The text is what writing
// the merged object would write in its place, and in the written form, so PC-sync changes of
// the same call open a `pcSync` set here as they open a stored one; the depth is checked as
// the values stand in the object.
Status apply_written_field_changes(const LocalFieldChanges& changes, Json& object) {
    if (auto depth = check_json_depth(changes.set); !depth) return depth;
    for (const auto& key : changes.deletes) object.erase(key);
    for (auto it = changes.set.begin(); it != changes.set.end(); ++it) {
        auto text = canonical_json(it.value());
        if (!text) return std::move(text).take_error();
        object[it.key()] = raw_json(*text);
    }
    return {};
}

Result<Json> merged_settings(std::optional<std::string_view> stored, const LocalAppChanges& changes,
                             SettingsReading reading) {
    Json settings = stored_settings(stored, reading);
    if (changes.settings && reading == SettingsReading::members) {
        if (auto applied = apply_written_field_changes(*changes.settings, settings); !applied)
            return std::move(applied).take_error();
    } else if (changes.settings) {
        apply_field_changes(*changes.settings, settings);
    }
    if (changes.sync) {
        if (auto applied = apply_sync_changes(*changes.sync, settings); !applied) return std::move(applied).take_error();
    }
    return settings;
}

Status merge_settings(sqlite::Connection& connection, const LocalAppChanges& changes) {
    // The stored row is read into the merged object where SQLite holds it, not copied first.
    std::optional<Result<Json>> merged;
    auto read = read_setting_view(connection, local_app_state_key, [&](std::optional<std::string_view> stored) {
        merged.emplace(merged_settings(stored, changes, SettingsReading::members));
    });
    if (!read) return read;
    if (!*merged) return std::move(*merged).take_error();
    return write_local_settings(connection, **merged);
}

}  // namespace

Result<std::string> merged_settings_text(const std::optional<std::string>& stored, const LocalAppChanges& changes,
                                         SettingsReading reading) {
    auto merged = merged_settings(stored ? std::optional<std::string_view>(*stored) : std::nullopt, changes, reading);
    if (!merged) return std::move(merged).take_error();
    return canonical_json(*merged);
}

void apply_field_changes(const LocalFieldChanges& changes, Json& object) {
    for (const auto& key : changes.deletes) object.erase(key);
    for (auto it = changes.set.begin(); it != changes.set.end(); ++it) object[it.key()] = it.value();
}

Status write_local_app_changes(const std::filesystem::path& database_path, const LocalAppChanges& changes) {
    auto connection = sqlite::Connection::open(database_path);
    if (!connection) return std::move(connection).take_error();
    auto transaction = sqlite::Transaction::begin(*connection);
    if (!transaction) return std::move(transaction).take_error();

    LocalRowWriter writer(*connection);
    for (const auto& entry : changes.rows) {
        if (auto applied = apply_table_changes(*connection, writer, entry); !applied) return applied;
    }
    if (changes.settings || changes.sync) {
        if (auto merged = merge_settings(*connection, changes); !merged) return merged;
    }
    return transaction->commit();
}

}  // namespace qv
