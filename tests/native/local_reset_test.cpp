// The local reset through the command table: what each scope leaves of the database and the
// data folder, the folder checks made before anything changes, the gate that fences off every
// writer after a reset, a failure that rolls back and lets the user try again, and the
// program's end once a reset has gone through.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "backups/main_window_hook.hpp"
#include "local_store_test_support.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders first and replaces a file that is already there. The stream is a
// temporary, so the file is flushed and closed before the function returns.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, so comparing
// with a non-empty text also proves that the file exists.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives the error text, or a marked dump of the value if the call went through, so that a
// comparison with an expected error fails readably instead of reading an error that is not there.
std::string rejection(const Outcome& reply) { return reply.ok() ? "<ok: " + reply.value().dump() + ">" : reply.error(); }

// A data folder as a club leaves it after a season: every table holds rows, the counters of
// the queue have moved, and the program's own files and folders are there.
struct FilledDataFolder {
    TestApp app;

    // Fills the store through the app's own commands where it can; the sync_log row goes straight
    // into the database. Reset tests can then tell emptied tables from tables that never held
    // anything.
    FilledDataFolder() {
        const auto state = json_of(R"({
            "athletes":[{"localKey":"a1","name":"Kari"}],
            "events":[{"id":"e1"}],
            "registrations":[{"registrationId":"r1","eventId":"e1"}],
            "drafts":[{"draftId":"d1","eventId":"e1"}],
            "results":[{"resultId":"x1","eventId":"e1"}],
            "settings":{"activeEventId":"e1","eventCount":3}})");
        expect_ok(app.call("save_local_app_state", {{"state", state}}));
        expect_ok(app.call("queue_sync_operation",
                           {{"entityType", "result"}, {"entityId", "x1"}, {"operation", "upsert"}, {"payloadJson", "{}"}}));
        sqlite_cli(app.database_path(), "INSERT INTO sync_log (service, status, message) VALUES ('pc-sync', 'ok', 'm')");
        write_file(data("megalink-folder.json"), "\"/tmp/ml\"");
        write_file(data("backups") / "Quorvalinde automatisk backup 2026-01-01_10-00-00.db", "copy");
        write_file(data("cloud-backups") / "Quorvalinde nettbackup.db", "copy");
        write_file(data("tablet-staff-passwords") / "12.dpapi", "secret");
        write_file(data("account-session.dpapi"), "account");
        write_file(data("device-signing-key.dpapi"), "key");
        *app.states().get<SavedBackupUpload>().lock() = std::vector<std::uint8_t>{1, 2, 3};
    }

    // Throws because the fatal gtest assertions return from the function they stand in and cannot
    // be used in a constructor. A fixture that could not be filled thus ends the test at once.
    static void expect_ok(const Outcome& reply) {
        if (!reply.ok()) throw std::runtime_error(reply.error());
    }
    fs::path data(const std::string& name) const { return app.data_folder() / name; }
    // The count comes back as the text sqlite prints, so callers compare it with "0" and not with
    // a number.
    std::string rows(const std::string& table) const {
        return sqlite_cli(app.database_path(), "SELECT count(*) FROM " + table);
    }
    LocalResetGate& gate() { return app.states().get<LocalResetGate>(); }
    // The lock is a temporary held to the end of the expression, so no test keeps it while a
    // command runs.
    bool upload_saved() { return app.states().get<SavedBackupUpload>().lock()->has_value(); }
};

// Emptied by both scopes. application_settings is left out because the scopes differ there: one
// leaves a single row, the other none.
const char* const record_tables[] = {"registrations", "drafts", "results", "athletes", "events", "sync_queue", "sync_log"};
// Removed by reset_local_database and left alone by reset_local_event_data.
const char* const whole_database_folders[] = {"backups", "cloud-backups", "tablet-staff-passwords"};

TEST(LocalReset, EachScopeLeavesItsDatabaseAndFolders) {
    const struct {
        const char* command;
        const char* settings;  // the rows of application_settings afterwards
        bool folders_kept;
    } cases[] = {
        {"reset_local_event_data", "local_app_state={}", true},
        {"reset_local_database", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        FilledDataFolder fx;
        // Checks the starting point: without moved counters and a saved upload, the same checks
        // after the reset would pass even if it cleared neither.
        ASSERT_NE(fx.rows("sqlite_sequence"), "0");
        ASSERT_TRUE(fx.upload_saved());
        const auto reply = fx.app.call(c.command);
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(reply.value(), Json(nullptr));

        // Joins the remaining settings into one text. With no rows group_concat yields NULL, which
        // is expected here as an empty string.
        EXPECT_EQ(sqlite_cli(fx.app.database_path(),
                             "SELECT group_concat(setting_key || '=' || setting_value) FROM application_settings"),
                  c.settings);
        for (const char* table : record_tables) EXPECT_EQ(fx.rows(table), "0") << table;
        EXPECT_EQ(fx.rows("sqlite_sequence"), "0");
        EXPECT_EQ(integrity(fx.app.database_path()), "ok");
        EXPECT_FALSE(fs::exists(fx.data("megalink-folder.json")));
        for (const char* folder : whole_database_folders) EXPECT_EQ(fs::exists(fx.data(folder)), c.folders_kept) << folder;
        // The account session and the signing key outlive both scopes, with their content
        // unchanged.
        EXPECT_EQ(file_text(fx.data("account-session.dpapi")), "account");
        EXPECT_EQ(file_text(fx.data("device-signing-key.dpapi")), "key");
        EXPECT_FALSE(fx.upload_saved());
        EXPECT_TRUE(fx.gate().reset_started.load());
        // Deleted content does not linger in the file or its journal.
        EXPECT_FALSE(fs::exists(fx.data("quorvalinde.db-wal")) && fs::file_size(fx.data("quorvalinde.db-wal")) > 0);
        // Searches the raw file for the athlete's name, since SQLite can leave the bytes of
        // deleted rows in free pages where no query shows them.
        EXPECT_EQ(file_text(fx.app.database_path()).find("Kari"), std::string::npos);
    }
}

TEST(LocalReset, AWholeResetWithoutTheFoldersEmptiesOnlyTheDatabase) {
    FilledDataFolder fx;
    // A folder that is already gone must count as removed and not as a failure. The unrelated file
    // written next shows that the reset does not clear the whole data folder.
    for (const char* folder : whole_database_folders) fs::remove_all(fx.data(folder));
    write_file(fx.data("elsewhere.txt"), "kept");
    ASSERT_TRUE(fx.app.call("reset_local_database").ok());
    EXPECT_EQ(fx.rows("application_settings"), "0");
    EXPECT_FALSE(fs::exists(fx.data("megalink-folder.json")));
    EXPECT_EQ(file_text(fx.data("elsewhere.txt")), "kept");
    for (const char* folder : whole_database_folders) EXPECT_FALSE(fs::exists(fx.data(folder)));
}

TEST(LocalReset, LinksInsideARemovedFolderGoWithoutTheirTargets) {
    FilledDataFolder fx;
    TempFolder outside;
    write_file(outside.path() / "kept" / "file.txt", "outside");
    // Removal has to delete the link itself. If it walked through it, kept/file.txt outside the
    // data folder would be lost, which the last check would show.
    fs::create_directory_symlink(outside.path() / "kept", fx.data("backups") / "to-folder");
    fs::create_symlink(outside.path() / "kept" / "file.txt", fx.data("cloud-backups") / "to-file");
    write_file(fx.data("tablet-staff-passwords") / "inner" / "deep.dpapi", "x");
    ASSERT_TRUE(fx.app.call("reset_local_database").ok());
    // symlink_status looks at the path itself. Plain exists follows links and would report a
    // leftover dangling link as absent.
    for (const char* folder : whole_database_folders) EXPECT_FALSE(fs::exists(fs::symlink_status(fx.data(folder))));
    EXPECT_EQ(file_text(outside.path() / "kept" / "file.txt"), "outside");
}

TEST(LocalReset, AFolderThatIsNoPlainFolderStopsTheWholeResetBeforeAnyChange) {
    const struct {
        const char* name;
        // Puts the wrong kind of entry in place of a folder that the fixture has made, which is
        // why each arrangement removes the real folder before it creates its own.
        void (*arrange)(const fs::path& data, const fs::path& outside);
    } cases[] = {
        {"a link named backups",
         [](const fs::path& data, const fs::path& outside) {
             fs::remove_all(data / "backups");
             fs::create_directory_symlink(outside, data / "backups");
         }},
        {"a file named cloud-backups",
         [](const fs::path& data, const fs::path&) {
             fs::remove_all(data / "cloud-backups");
             write_file(data / "cloud-backups", "not a folder");
         }},
        {"a link to a file named tablet-staff-passwords",
         [](const fs::path& data, const fs::path& outside) {
             fs::remove_all(data / "tablet-staff-passwords");
             fs::create_symlink(outside / "file.txt", data / "tablet-staff-passwords");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilledDataFolder fx;
        TempFolder outside;
        write_file(outside.path() / "file.txt", "outside");
        c.arrange(fx.app.data_folder(), outside.path());
        // Taken after the arrangement and before the call, so that a difference can come from the
        // refused reset alone.
        const auto before = database_dump(fx.app.database_path());

        EXPECT_EQ(rejection(fx.app.call("reset_local_database")),
                  "Sikkerhetskopimappen er en kobling eller har et ugyldig format. Databasen er ikke nullstilt.");
        EXPECT_EQ(database_dump(fx.app.database_path()), before);
        EXPECT_TRUE(fs::exists(fx.data("megalink-folder.json")));
        EXPECT_TRUE(fs::exists(fx.data("backups")));
        EXPECT_EQ(file_text(outside.path() / "file.txt"), "outside");
        EXPECT_TRUE(fx.upload_saved());
        // The refusal must leave the gate open; otherwise the event-data reset that follows on the
        // same app would be turned away.
        EXPECT_FALSE(fx.gate().reset_started.load());

        // The event-data scope removes no folder and does not look at them.
        ASSERT_TRUE(fx.app.call("reset_local_event_data").ok()) << c.name;
        EXPECT_EQ(fx.rows("events"), "0");
    }
}

TEST(LocalReset, AfterAResetEveryWriterAndAnotherResetAreRefused) {
    FilledDataFolder fx;
    ASSERT_TRUE(fx.app.call("reset_local_event_data").ok());
    const auto after = database_dump(fx.app.database_path());
    // Writers and resets get different answers: a writer hears that a reset is under way, a second
    // reset that one is under way already. The scope of the first reset makes no difference.
    const struct {
        const char* command;
        Json args;
        const char* answer;
    } cases[] = {
        {"save_local_app_changes",
         {{"changes", json_of(R"({"rows":[{"table":"events","upserts":[{"id":"late"}],"deletes":[]}]})")}},
         "Lokal nullstilling pågår."},
        {"queue_sync_operation",
         {{"entityType", "result"}, {"entityId", "x"}, {"operation", "upsert"}, {"payloadJson", "{}"}},
         "Lokal nullstilling pågår."},
        {"set_megalink_remember_folder", {{"remember", false}}, "Lokal nullstilling pågår."},
        {"reset_local_event_data", Json::object(), "Lokal nullstilling pågår allerede."},
        {"reset_local_database", Json::object(), "Lokal nullstilling pågår allerede."},
    };
    for (const auto& c : cases) EXPECT_EQ(rejection(fx.app.call(c.command, c.args)), c.answer) << c.command;
    EXPECT_EQ(database_dump(fx.app.database_path()), after);
    EXPECT_FALSE(fs::exists(fx.data("megalink-folder.json")));
    EXPECT_TRUE(fs::exists(fx.data("backups")));  // the second, whole reset did not run
    EXPECT_TRUE(fx.gate().reset_started.load());

    // Closing the main window takes no backup after a reset and still ends the program.
    std::ostringstream failures;
    // Counts the entries in the folder. The event-data reset kept it, so a backup taken at closing
    // would raise the number.
    const auto copies_before = std::distance(fs::directory_iterator(fx.data("backups")), fs::directory_iterator());
    auto hook = make_main_window_hook(fx.app, fx.app.database_path(), failures);
    EXPECT_EQ(hook(WindowEvent::close_requested), CloseDecision::allow);
    EXPECT_EQ(std::distance(fs::directory_iterator(fx.data("backups")), fs::directory_iterator()), copies_before);
    EXPECT_EQ(fx.app.exit_requests, std::vector<int>{0});
}

TEST(LocalReset, AFailedMegalinkRemovalRollsBackAndClearsTheFlagSoARetryWorks) {
    const struct {
        const char* command;
        bool folders_kept_after_failure;  // removed before the failing step, so gone
    } cases[] = {{"reset_local_event_data", true}, {"reset_local_database", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        FilledDataFolder fx;
        fs::remove(fx.data("megalink-folder.json"));
        // Takes the place of the removed file. The unlink then fails with EISDIR, number 21 on
        // Linux, which is the system error at the end of the expected answer.
        write_file(fx.data("megalink-folder.json") / "inside", "x");  // a folder with content cannot be unlinked
        const auto before = database_dump(fx.app.database_path());

        const auto answer = rejection(fx.app.call(c.command));
        EXPECT_EQ(answer, "Kunne ikke fjerne Megalink-oppsettet. Is a directory (os error 21)");
        // The database is rolled back to the same dump in both scopes, but removed folders do not
        // come back: after the whole reset has failed, backups is gone while the records remain.
        EXPECT_EQ(database_dump(fx.app.database_path()), before);
        EXPECT_EQ(fs::exists(fx.data("backups")), c.folders_kept_after_failure);
        EXPECT_TRUE(fx.upload_saved());
        EXPECT_FALSE(fx.gate().reset_started.load());
        EXPECT_EQ(rejection(fx.app.call("finish_local_database_reset")), "Ingen fullført nullstilling finnes.");
        // A writer gets through again, which shows that the failed attempt has released the gate
        // as well as cleared the flag.
        EXPECT_TRUE(fx.app.call("save_local_app_changes",
                                {{"changes", json_of(R"({"rows":[{"table":"events","upserts":[{"id":"e2"}],"deletes":[]}]})")}})
                        .ok());

        // With the obstacle gone the same command succeeds, also for the whole reset, whose
        // folders the first attempt has already removed.
        fs::remove_all(fx.data("megalink-folder.json"));
        ASSERT_TRUE(fx.app.call(c.command).ok());
        EXPECT_EQ(fx.rows("events"), "0");
        EXPECT_TRUE(fx.gate().reset_started.load());
    }
}

TEST(LocalReset, AGateLeftByAFailedHolderRefusesWithoutSettingTheFlag) {
    for (const char* command : {"reset_local_event_data", "reset_local_database"}) {
        FilledDataFolder fx;
        // Marks the lock as left by a holder that failed. Both scopes must then answer with a lock
        // error, not with the text for a reset under way, and leave the data as it was.
        fx.gate().lock.poison_for_test();
        const auto before = database_dump(fx.app.database_path());
        EXPECT_EQ(rejection(fx.app.call(command)), "Kunne ikke låse lokal database.") << command;
        EXPECT_EQ(database_dump(fx.app.database_path()), before);
        EXPECT_FALSE(fx.gate().reset_started.load());
    }
}

TEST(LocalReset, FinishingEndsTheProgramOnlyAfterAReset) {
    FilledDataFolder fx;
    EXPECT_EQ(rejection(fx.app.call("finish_local_database_reset")), "Ingen fullført nullstilling finnes.");
    EXPECT_TRUE(fx.app.exit_requests.empty());
    ASSERT_TRUE(fx.app.call("reset_local_database").ok());
    // The reset does not end the program by itself. The exit request, with code 0, comes from the
    // finishing command, which is refused until a reset has gone through.
    EXPECT_TRUE(fx.app.exit_requests.empty());
    const auto finished = fx.app.call("finish_local_database_reset");
    ASSERT_TRUE(finished.ok()) << finished.error();
    EXPECT_EQ(finished.value(), Json(nullptr));
    EXPECT_EQ(fx.app.exit_requests, std::vector<int>{0});
}

}  // namespace
}  // namespace qv::testing
