// The database file as start-up leaves it: the schema batch, existing tables left alone,
// and a file that lost its tables.
#include <gtest/gtest.h>

#include "local_store/schema.hpp"
#include "local_store_test_support.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

// Describes a table as one line, each column as name, type, not-null flag, default and key
// position, with "-" for no default. "event_id TEXT 1 - 0" is thus a required text column outside
// the key. The word notnull is quoted because SQLite also knows it as an operator.
std::string columns_of(const std::filesystem::path& db, const std::string& table) {
    return sqlite_cli(db, "SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' || "
                          "ifnull(dflt_value, '-') || ' ' || pk, '; ') FROM pragma_table_info('" + table + "')");
}

TEST(LocalStoreSchema, FreshDatabaseHasExactlyTheEightTablesWithTheirColumns) {
    TestApp app;
    const auto db = app.database_path();
    // Registrations, results and drafts differ only in the name of their key column, so the rest
    // is written once.
    const std::string registrations_like =
        "event_id TEXT 1 - 0; athlete_key TEXT 0 - 0; data_json TEXT 1 - 0; updated_at TEXT 1 CURRENT_TIMESTAMP 0";
    // Text keys show a not-null flag of 0, because SQLite does not infer NOT NULL from PRIMARY KEY
    // on such a column.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"application_settings",
         "setting_key TEXT 0 - 1; setting_value TEXT 1 - 0; updated_at TEXT 1 CURRENT_TIMESTAMP 0"},
        {"sync_queue",
         "id INTEGER 0 - 1; entity_type TEXT 1 - 0; entity_id TEXT 1 - 0; operation TEXT 1 - 0; "
         "payload_json TEXT 1 - 0; status TEXT 1 'pending' 0; created_at TEXT 1 CURRENT_TIMESTAMP 0; "
         "synced_at TEXT 0 - 0; error_message TEXT 0 - 0"},
        {"sync_log",
         "id INTEGER 0 - 1; service TEXT 1 - 0; status TEXT 1 - 0; message TEXT 0 - 0; "
         "created_at TEXT 1 CURRENT_TIMESTAMP 0"},
        {"athletes",
         "athlete_key TEXT 0 - 1; nsf_id TEXT 0 - 0; shooter_id TEXT 0 - 0; first_name TEXT 1 - 0; "
         "last_name TEXT 1 - 0; club TEXT 1 - 0; source TEXT 1 - 0; reportable INTEGER 1 1 0; "
         "data_json TEXT 1 - 0; updated_at TEXT 1 CURRENT_TIMESTAMP 0"},
        {"events", "event_id TEXT 0 - 1; data_json TEXT 1 - 0; updated_at TEXT 1 CURRENT_TIMESTAMP 0"},
        {"registrations", "registration_id TEXT 0 - 1; " + registrations_like},
        {"results", "result_id TEXT 0 - 1; " + registrations_like},
        {"drafts", "draft_id TEXT 0 - 1; " + registrations_like},
    };
    for (const auto& [table, columns] : expected) EXPECT_EQ(columns_of(db, table), columns) << table;

    // Tables in batch order; the only other objects are SQLite's own.
    EXPECT_EQ(sqlite_cli(db, "SELECT group_concat(name, ',') FROM sqlite_master WHERE type = 'table'"),
              "application_settings,sync_queue,sqlite_sequence,sync_log,athletes,events,registrations,results,drafts");
    // SQLite makes the autoindex entries itself for text primary keys, so they are left out of the
    // count.
    EXPECT_EQ(sqlite_cli(db, "SELECT count(*) FROM sqlite_master WHERE type IN ('view', 'trigger') OR "
                             "(type = 'index' AND name NOT LIKE 'sqlite_autoindex_%')"),
              "0");
    // The schema batch leaves the version number at SQLite's default of 0.
    EXPECT_EQ(sqlite_cli(db, "PRAGMA user_version"), "0");
}

TEST(LocalStoreSchema, ExistingTableKeepsItsColumnsAndMissingTablesAreAdded) {
    TempFolder folder;
    const auto db = folder.path() / "quorvalinde.db";
    // Builds a narrower athletes table than the batch would, with a row in it, before start-up has
    // seen the file.
    sqlite_cli(db, "CREATE TABLE athletes (athlete_key TEXT PRIMARY KEY, data_json TEXT NOT NULL);"
                   "INSERT INTO athletes VALUES ('a1', '{}');");
    ASSERT_TRUE(init_local_database(db).ok());
    // The table keeps its two columns: start-up neither adds the missing ones nor rebuilds the
    // table, and the row survives.
    EXPECT_EQ(columns_of(db, "athletes"), "athlete_key TEXT 0 - 1; data_json TEXT 1 - 0");
    EXPECT_EQ(sqlite_cli(db, "SELECT athlete_key FROM athletes"), "a1");
    // Nine is the eight tables of the schema plus sqlite_sequence, which SQLite adds for an
    // AUTOINCREMENT key.
    EXPECT_EQ(sqlite_cli(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), "9");
    // A second start changes nothing.
    const auto before = database_dump(db);
    ASSERT_TRUE(init_local_database(db).ok());
    EXPECT_EQ(database_dump(db), before);
}

TEST(LocalStoreSchema, StartUpFailsWithTheDatabaseMessage) {
    TempFolder folder;
    // SQLite creates a missing file but not a missing folder, so opening fails.
    EXPECT_EQ(init_local_database(folder.path() / "missing-folder" / "quorvalinde.db").error(),
              "unable to open database file");
    const auto not_a_database = folder.path() / "text.db";
    { std::FILE* f = std::fopen(not_a_database.c_str(), "w"); std::fputs("this is not a database file at all, only text.......................................................", f); std::fclose(f); }
    // SQLite opens such a file without complaint and finds the bad header once a statement reads
    // it, so the error comes from the schema batch and not from the opening.
    EXPECT_EQ(init_local_database(not_a_database).error(), "file is not a database");
}

TEST(LocalStoreSchema, DatabaseDeletedWhileRunningIsRecreatedEmptyAndCommandsAnswerNoSuchTable) {
    TestApp app;
    std::filesystem::remove(app.database_path());
    // The command opens the path again and thereby makes a new, empty file, but it does not run
    // the schema batch. Its first query therefore finds no table.
    EXPECT_EQ(app.call("load_local_app_state").error(), "no such table: athletes");
    EXPECT_TRUE(std::filesystem::exists(app.database_path()));
    // The rows are empty, so the settings table is the first one this call needs and the one its
    // answer names.
    EXPECT_EQ(app.call("save_local_app_changes",
                       json_of(R"({"changes":{"rows":[],"settings":{"set":{"a":1},"deletes":[]}}})"))
                  .error(),
              "no such table: application_settings");
    EXPECT_EQ(app.call("get_sync_queue_overview").error(), "no such table: sync_queue");
}

}  // namespace
}  // namespace qv::testing
