/*
 * Creates the tables that the settings, record and queue code read and write, in one SQL batch on
 * a connection of its own. It has to run before that code, since SQLite cannot prepare a statement
 * that names a missing table.
 */
#include "local_store/schema.hpp"

#include "sqlite/sqlite.hpp"

namespace qv {
namespace {

// IF NOT EXISTS lets the batch run again on a filled database, but it also leaves an existing
// table as it is: a column added here does not reach older databases. Column defaults apply on
// insert only, so an update that should refresh updated_at must set it. In the record tables
// data_json holds the whole record, and the other columns repeat some of its members for SQL.
constexpr const char* schema_batch = R"SQL(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS application_settings (
  setting_key TEXT PRIMARY KEY,
  setting_value TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS sync_queue (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  operation TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  synced_at TEXT,
  error_message TEXT
);
CREATE TABLE IF NOT EXISTS sync_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  service TEXT NOT NULL,
  status TEXT NOT NULL,
  message TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS athletes (
  athlete_key TEXT PRIMARY KEY,
  nsf_id TEXT,
  shooter_id TEXT,
  first_name TEXT NOT NULL,
  last_name TEXT NOT NULL,
  club TEXT NOT NULL,
  source TEXT NOT NULL,
  reportable INTEGER NOT NULL DEFAULT 1,
  data_json TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS events (
  event_id TEXT PRIMARY KEY,
  data_json TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS registrations (
  registration_id TEXT PRIMARY KEY,
  event_id TEXT NOT NULL,
  athlete_key TEXT,
  data_json TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS results (
  result_id TEXT PRIMARY KEY,
  event_id TEXT NOT NULL,
  athlete_key TEXT,
  data_json TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS drafts (
  draft_id TEXT PRIMARY KEY,
  event_id TEXT NOT NULL,
  athlete_key TEXT,
  data_json TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
)SQL";

}  // namespace

Status init_local_database(const std::filesystem::path& database_path) {
    auto connection = sqlite::Connection::open(database_path);
    if (!connection) return std::move(connection).take_error();
    return connection->exec(schema_batch);
}

}  // namespace qv
