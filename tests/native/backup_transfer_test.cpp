// Saving a backup where the user chooses and restoring one, through the command table with
// scripted dialogs: the saved upload emptied first, the live database refused under any path,
// an existing file replaced, invalid files refused with nothing changed, the PC-sync state
// removed from the restored copy, the schema added to it, the reset gate, the pages told to
// reload, and a restore killed at any moment leaving one whole database.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "backups/backup_transfer.hpp"
#include "backups/online_backup_files.hpp"
#include "local_store_test_support.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

constexpr const char* nothing_saved = "Lagre en sikkerhetskopi først. Nettbackup støtter filer på inntil 8 MB.";

// The id is put into the JSON text as it is, so it must not hold characters that JSON would need
// escaped.
void add_event(TestApp& app, const std::string& id) {
    const auto reply = app.call("save_local_app_changes",
                                json_of(R"({"changes":{"rows":[{"table":"events","upserts":[{"id":")" + id +
                                        R"("}],"deletes":[]}]}})"));
    ASSERT_TRUE(reply.ok()) << reply.error();
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t entries_in(const std::filesystem::path& folder) {
    // A folder that does not exist counts as empty; the iterator would throw on it.
    if (!std::filesystem::exists(folder)) return 0;
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

// A target of nullopt stands for a dialog that the user cancels.
Outcome export_to(TestApp& app, std::optional<std::filesystem::path> target) {
    app.scripted.script({{DialogKind::save, std::move(target)}});
    return app.call("export_local_backup");
}

Outcome restore_from(TestApp& app, std::optional<std::filesystem::path> chosen) {
    app.scripted.script({{DialogKind::open, std::move(chosen)}});
    return app.call("import_local_backup");
}

TEST(BackupExport, WritesTheDatabaseKeepsItsBytesAndReplacesAnExistingFile) {
    TestApp app;
    TempFolder away;
    add_event(app, "e1");
    const auto target = away.path() / "kopi.db";
    // A file of the same name is there beforehand and is no database, so the integrity check below
    // passes only if it was replaced whole.
    std::ofstream(target) << "an older file of the user";

    const auto reply = export_to(app, target);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value(), target.string());
    EXPECT_EQ(integrity(target), "ok");
    EXPECT_EQ(sqlite_cli(target, "SELECT data_json FROM events"), R"({"id":"e1"})");
    EXPECT_EQ(entries_in(away.path()), 1u);  // no temporary file left beside it

    const auto asked = app.scripted.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "");
    EXPECT_EQ(asked[0].request["filters"].dump(), R"([{"name":"Quorvalinde-backup","extensions":["db"]}])");
    EXPECT_TRUE(std::regex_match(asked[0].request["proposedName"].get<std::string>(),
                                 std::regex(R"(Quorvalinde backup \d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.db)")))
        << asked[0].request["proposedName"];

    // The bytes are kept for the online backup and read as often as asked.
    const auto first = app.call("read_saved_backup_for_upload");
    ASSERT_TRUE(first.ok()) << first.error();
    const auto written = file_bytes(target);
    EXPECT_EQ(first.value(), base64_of(std::vector<std::uint8_t>(written.begin(), written.end())));
    // Reading does not use the bytes up: a second call gives the same text, so an upload can be
    // tried again.
    EXPECT_EQ(app.call("read_saved_backup_for_upload").value(), first.value());
}

TEST(BackupExport, CancelAnswersNullAndEmptiesTheSavedUpload) {
    TestApp app;
    TempFolder away;
    EXPECT_EQ(app.call("read_saved_backup_for_upload").error(), nothing_saved);
    ASSERT_TRUE(export_to(app, away.path() / "a.db").ok());
    ASSERT_TRUE(app.call("read_saved_backup_for_upload").ok());

    const auto cancelled = export_to(app, std::nullopt);
    ASSERT_TRUE(cancelled.ok()) << cancelled.error();
    EXPECT_TRUE(cancelled.value().is_null());
    // The file from the first export still exists, but its bytes may no longer be offered. The
    // store is emptied when an export begins, not when one succeeds.
    EXPECT_EQ(app.call("read_saved_backup_for_upload").error(), nothing_saved);
}

TEST(BackupExport, TheLiveDatabaseIsRefusedUnderAnyPathAndKeptWhole) {
    TestApp app;
    TempFolder away;
    add_event(app, "e1");
    const auto link = away.path() / "lenke.db";
    std::filesystem::create_symlink(app.database_path(), link);
    const auto dump = database_dump(app.database_path());
    // The second spelling differs as text and the third is another file name altogether, so
    // comparing the path strings would catch only the first.
    const std::filesystem::path spellings[] = {
        app.database_path(),
        app.data_folder() / "." / "quorvalinde.db",
        link,
    };
    for (const auto& chosen : spellings) {
        const auto reply = export_to(app, chosen);
        ASSERT_FALSE(reply.ok()) << chosen;
        EXPECT_EQ(reply.error(), "Velg en annen plassering enn den aktive databasen.") << chosen;
        // The dump compares the content of the database, so this holds even if the bytes of the
        // file were rearranged.
        EXPECT_EQ(database_dump(app.database_path()), dump) << chosen;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(BackupExport, TheSavedUploadRuleIsTheOnlineLimit) {
    const struct {
        std::uint64_t size;
        bool kept;
    } cases[] = {{0, true}, {100, true}, {8'388'608, true}, {8'388'609, false}, {20'000'000, false}};
    // There is no lower limit here, unlike the check of a download, which refuses fewer than 100
    // bytes. The upper limit is the same: 8,388,608 bytes pass and one more does not.
    for (const auto& c : cases) EXPECT_EQ(fits_online_backup(c.size), c.kept) << c.size;
}

TEST(BackupExport, AnUnusableSavedUploadLockIsRefusedBeforeTheDialog) {
    TestApp app;
    // A poisoned lock stands for one whose holder failed. Both commands that use the saved bytes
    // must answer with an error of their own.
    app.states().get<SavedBackupUpload>().mutex().poison_for_test();
    EXPECT_EQ(export_to(app, app.data_folder() / "x.db").error(), "Kunne ikke klargjøre sikkerhetskopien.");
    // The lock is needed to empty the store, which comes before the dialog, so the user is not
    // asked for a path in vain.
    EXPECT_TRUE(app.scripted.asked().empty());
    EXPECT_EQ(app.call("read_saved_backup_for_upload").error(), "Kunne ikke lese sikkerhetskopien.");
}

// A backup made from another program state: the settings row as given.
std::filesystem::path backup_with_state(const std::filesystem::path& folder, const std::string& state_value,
                                        bool full_schema = true) {
    // The name is the same at each call, so an earlier file has to go first; otherwise CREATE
    // TABLE would meet the tables already there.
    const auto file = folder / "backup.db";
    std::filesystem::remove(file);
    // Without the full schema the file has the settings table alone, which is still enough to be
    // accepted as a backup.
    const std::string tables = full_schema ? "CREATE TABLE events (event_id TEXT PRIMARY KEY, data_json TEXT NOT NULL, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);" : "";
    // The state goes into a quoted SQL literal unchanged, so it must not contain a single quote.
    sqlite_cli(file, tables +
                         "CREATE TABLE application_settings (setting_key TEXT PRIMARY KEY, setting_value TEXT NOT NULL,"
                         " updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
                         "INSERT INTO application_settings (setting_key, setting_value) VALUES ('local_app_state', '" +
                         state_value + "');");
    return file;
}

TEST(BackupRestore, ReplacesTheDatabaseWithoutThePcSyncStateAfterAnAutomaticBackup) {
    const struct {
        const char* name;
        std::string stored;
        std::string restored;
    } cases[] = {
        {"sync state removed", R"({"pcSync":{"role":"hub"},"demoPcSync":[1],"activeEventId":"x"})", R"({"activeEventId":"x"})"},
        {"no sync state", R"({"activeEventId":"y"})", R"({"activeEventId":"y"})"},
        {"not JSON", "not json {", "not json {"},
    };
    for (const auto& c : cases) {
        TestApp app;
        TempFolder away;
        add_event(app, "current");
        const auto chosen = backup_with_state(away.path(), c.stored);
        const auto reply = restore_from(app, chosen);
        ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
        EXPECT_EQ(reply.value(), chosen.string()) << c.name;
        // The first case loses "pcSync" and "demoPcSync" and keeps "activeEventId". Text that
        // cannot be parsed as JSON is carried over as it stands and does not stop the restore.
        EXPECT_EQ(sqlite_cli(app.database_path(), "SELECT setting_value FROM application_settings WHERE setting_key = 'local_app_state'"),
                  c.restored)
            << c.name;
        EXPECT_EQ(sqlite_cli(chosen, "SELECT setting_value FROM application_settings"), c.stored) << c.name;  // the chosen file is untouched
        EXPECT_EQ(integrity(app.database_path()), "ok");
        // The automatic backup holds the database as it was before.
        const auto backups = app.data_folder() / "backups";
        ASSERT_EQ(entries_in(backups), 1u) << c.name;
        const auto backup = std::filesystem::directory_iterator(backups)->path();
        // The event "current" exists only in the database that was replaced, so finding it here
        // shows that the backup was taken before the switch.
        EXPECT_EQ(sqlite_cli(backup, "SELECT data_json FROM events"), R"({"id":"current"})") << c.name;
        // The pages are told; the one that asked reloads on its own.
        ASSERT_EQ(app.events.size(), 1u) << c.name;
        EXPECT_EQ(app.events[0].first, backup_restored_event);
        // The event names the window that asked, so that a page can tell whether the restore was
        // its own.
        EXPECT_EQ(app.events[0].second["window"], "main");
        EXPECT_EQ(app.events[0].second["path"], chosen.string());
        EXPECT_EQ(app.scripted.asked()[0].request["filters"].dump(), R"([{"name":"Quorvalinde-backup","extensions":["db"]}])");
    }
}

TEST(BackupRestore, ACopyWithOnlyTheSettingsTableGetsTheOtherTablesAndLoads) {
    TestApp app;
    TempFolder away;
    const auto chosen = backup_with_state(away.path(), R"({"activeEventId":"z"})", false);
    ASSERT_TRUE(restore_from(app, chosen).ok());
    const auto loaded = app.call("load_local_app_state");
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // The chosen file had no events table. An empty list instead of an error shows that the table
    // was added to the copy.
    EXPECT_EQ(loaded.value()["events"].dump(), "[]");
    EXPECT_EQ(sqlite_cli(app.database_path(), "SELECT count(*) FROM sqlite_master WHERE name = 'sync_queue'"), "1");
}

TEST(BackupRestore, RefusalsChangeNothingNotEvenAnAutomaticBackup) {
    TempFolder away;
    const auto text_file = away.path() / "notat.db";
    std::ofstream(text_file) << "Dette er bare tekst, ikke en database.\n";
    const auto other_database = away.path() / "annen.db";
    sqlite_cli(other_database, "CREATE TABLE events (id TEXT);");
    const struct {
        const char* name;
        // The cases get the app as an argument because each round makes a new one, and the path of
        // its database is not known until then.
        std::function<std::filesystem::path(TestApp&)> chosen;
        std::function<void(TestApp&)> before;
        std::string answer;
    } cases[] = {
        {"a text file", [&](TestApp&) { return text_file; }, [](TestApp&) {}, "Filen er ikke en gyldig Quorvalinde-sikkerhetskopi."},
        {"a database without the settings table", [&](TestApp&) { return other_database; }, [](TestApp&) {},
         "Filen er ikke en gyldig Quorvalinde-sikkerhetskopi."},
        {"the database itself", [](TestApp& app) { return app.database_path(); }, [](TestApp&) {},
         "Dette er databasen som allerede er i bruk."},
        {"during a reset", [&](TestApp&) { return backup_with_state(away.path(), "{}"); },
         [](TestApp& app) { app.states().get<LocalResetGate>().reset_started = true; }, "Lokal nullstilling pågår."},
        {"an unusable gate", [&](TestApp&) { return backup_with_state(away.path(), "{}"); },
         [](TestApp& app) { app.states().get<LocalResetGate>().lock.poison_for_test(); }, "Kunne ikke låse lokal database."},
    };
    for (const auto& c : cases) {
        TestApp app;
        add_event(app, "current");
        c.before(app);
        // Taken after the preparation step, so that the comparison covers the restore alone.
        const auto dump = database_dump(app.database_path());
        const auto reply = restore_from(app, c.chosen(app));
        ASSERT_FALSE(reply.ok()) << c.name;
        EXPECT_EQ(reply.error(), c.answer) << c.name;
        EXPECT_EQ(app.scripted.asked().size(), 1u) << c.name;  // the gate is taken after the dialog
        EXPECT_EQ(database_dump(app.database_path()), dump) << c.name;
        // A successful restore makes an automatic backup first. None here means that the refusals
        // come earlier than that step.
        EXPECT_EQ(entries_in(app.data_folder() / "backups"), 0u) << c.name;
        EXPECT_TRUE(app.events.empty()) << c.name;
    }
}

TEST(BackupRestore, CancelAnswersNullWithoutTakingTheGate) {
    TestApp app;
    // A started reset would refuse a restore, so the null answer shows that a cancel returns
    // before the gate is looked at.
    app.states().get<LocalResetGate>().reset_started = true;
    const auto reply = restore_from(app, std::nullopt);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_TRUE(reply.value().is_null());
}

// A restore killed at any moment leaves the old or the new database, whole.
TEST(BackupRestore, AKilledRestoreLeavesOneWholeDatabase) {
    TempFolder away;
    const auto chosen = backup_with_state(away.path(), R"({"activeEventId":"restored"})");
    for (int round = 0; round < 20; ++round) {
        TestApp app;
        add_event(app, "old");
        // With the folder gone beforehand, its appearance in the loop below can only be the work
        // of the child.
        std::filesystem::remove_all(app.data_folder() / "backups");
        const auto working = restore_working_copy_path(app.database_path());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child opens the same database through an app of its own, with its own scripted
            // dialog.
            TestApp in_child(app.database_path());
            in_child.scripted.script({{DialogKind::open, chosen}});
            // _exit ends the child without running destructors, so its copies of app and away do
            // not clean up folders that the parent is still using.
            _exit(in_child.dispatch("import_local_backup").ok() ? 0 : 1);
        }
        // Killed at a point that moves along the restore: once the working copy appears,
        // or once the automatic backup exists, or at once.
        for (bool seen = false; !seen;) {
            int status = 0;
            // The restore may finish before the awaited file is seen. The child has then been
            // collected, nothing is left to kill, and the checks below must find the new database.
            if (waitpid(child, &status, WNOHANG) == child) break;
            // The rounds take turns by remainder: 0 kills at once, 1 waits for the working copy, 2
            // for the backup folder. Twenty rounds give seven, seven and six of them.
            seen = round % 3 == 0 || (round % 3 == 1 ? std::filesystem::exists(working)
                                                     : std::filesystem::exists(app.data_folder() / "backups"));
            if (seen) kill(child, SIGKILL);
        }
        // Collects the killed child, so nothing is still writing when the database is read. If the
        // loop has already collected it, the call returns an error at once, which does not matter.
        waitpid(child, nullptr, 0);
        EXPECT_EQ(integrity(app.database_path()), "ok") << round;
        const auto events = sqlite_cli(app.database_path(), "SELECT count(*) FROM events WHERE event_id = 'old'");
        const auto state = sqlite_cli(app.database_path(), "SELECT count(*) FROM application_settings WHERE setting_value LIKE '%restored%'");
        // The old database has the event and not the restored setting, the new one the reverse.
        // Both or neither would mean a mixture of the two.
        EXPECT_TRUE((events == "1" && state == "0") || (events == "0" && state == "1")) << round << ": " << events << state;
    }
}

}  // namespace
}  // namespace qv::testing
