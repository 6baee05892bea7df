/*
 * Replaces the stored local data with the given state as one unit. Each table is emptied and loses
 * its display-order row before its records go through one shared LocalRowWriter, and the settings
 * are written last. A failure returns before the commit is reached.
 */
#include "local_store/save_state.hpp"

#include <unordered_set>

#include "local_store/settings_rows.hpp"
#include "local_store/upsert.hpp"

namespace qv {

Status write_local_app_state(const std::filesystem::path& database_path, const LocalAppState& state) {
    auto connection = sqlite::Connection::open(database_path);
    if (!connection) return std::move(connection).take_error();
    auto transaction = sqlite::Transaction::begin(*connection);
    if (!transaction) return std::move(transaction).take_error();

    LocalRowWriter writer(*connection);
    for (const auto& table : local_tables()) {
        if (auto emptied = connection->exec("DELETE FROM " + std::string(table.name)); !emptied) return emptied;
        if (auto dropped = delete_setting(*connection, order_setting_key(table.table)); !dropped) return dropped;

        std::unordered_set<std::string> seen;
        for (const auto& record : state.list(table.table)) {
            // A record without a key counts as an empty one here, and upsert then refuses it.
            // Repeats are refused because upsert would let the second record overwrite the first.
            std::string key = row_key_of(table.table, record).value_or("");
            if (!seen.insert(key).second) return error("Duplikat i lokal tabell " + std::string(table.name) + ".");
            if (auto written = writer.upsert(table.table, record); !written) return written;
        }
    }
    if (auto stored = write_local_settings_value(*connection, state.settings); !stored) return stored;
    return transaction->commit();
}

}  // namespace qv
