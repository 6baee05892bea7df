// setup_app over real folders: the data folder and database it creates, what it leaves
// alone, the leftovers of killed runs it removes, and the failures that end start-up.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "backups/automatic_backup.hpp"
#include "sqlite/sqlite.hpp"
#include "main/setup_app.hpp"
#include "nsf_export/export_folder.hpp"
#include "platform/pending_file.hpp"
#include "support/test_app.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

std::string run_sqlite(const std::filesystem::path& db, const std::string& sql) {
    const std::string command = "sqlite3 '" + db.string() + "' \"" + sql + "\" 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buf[512];
    while (pipe && fgets(buf, sizeof buf, pipe.get())) out += buf;
    return out;
}

// The permission bits of a file or folder, as stat reports them.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return 01000;  // no such entry
    return info.st_mode & 07777;
}

class SetupApp : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_STATE_HOME");
    }
    std::filesystem::path data_folder() const { return home.path() / ".local/share/no.quorvalinde.test"; }
    TempFolder home;
};

}  // namespace

TEST_F(SetupApp, FirstStartCreatesTheFolderTheSchemaAndTheStates) {
    TestApp app{TestApp::before_setup};
    ASSERT_FALSE(std::filesystem::exists(home.path() / ".local"));
    auto done = setup_app(app);
    ASSERT_TRUE(done.ok()) << done.error();

    const auto db = data_folder() / "quorvalinde.db";
    EXPECT_TRUE(std::filesystem::is_regular_file(db));
    EXPECT_EQ(run_sqlite(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              "application_settings\nathletes\ndrafts\nevents\nregistrations\nresults\nsync_log\nsync_queue\n");
    EXPECT_EQ(run_sqlite(db, "PRAGMA table_info(athletes)").substr(0, 24), "0|athlete_key|TEXT|0||1\n");

    ASSERT_NE(app.states().try_get<DatabasePath>(), nullptr);
    EXPECT_EQ(app.states().get<DatabasePath>().path, db);
    ASSERT_NE(app.states().try_get<LocalResetGate>(), nullptr);
    EXPECT_FALSE(app.states().get<LocalResetGate>().reset_started.load());
    EXPECT_TRUE(app.main_window.has_event_hook());
    EXPECT_TRUE(app.big_screen.has_event_hook());
}

TEST_F(SetupApp, FollowsXdgDataHome) {
    const auto custom = home.path() / "deep/er/still";
    setenv("XDG_DATA_HOME", custom.c_str(), 1);
    TestApp app{TestApp::before_setup};
    ASSERT_TRUE(setup_app(app).ok());
    EXPECT_TRUE(std::filesystem::exists(custom / "no.quorvalinde.test/quorvalinde.db"));
}

TEST_F(SetupApp, ALaterStartKeepsRowsAndTablesAsTheyAre) {
    std::filesystem::create_directories(data_folder());
    const auto db = data_folder() / "quorvalinde.db";
    // An events table without its updated_at column, and one row in it.
    run_sqlite(db, "CREATE TABLE events (event_id TEXT PRIMARY KEY, data_json TEXT NOT NULL);"
                   "INSERT INTO events VALUES ('e1', '{}');");
    TestApp app{TestApp::before_setup};
    ASSERT_TRUE(setup_app(app).ok());
    EXPECT_EQ(run_sqlite(db, "SELECT event_id, data_json FROM events"), "e1|{}\n");
    EXPECT_EQ(run_sqlite(db, "SELECT count(*) FROM pragma_table_info('events')"), "2\n");
    EXPECT_EQ(run_sqlite(db, "SELECT count(*) FROM sqlite_master WHERE type='table'"), "9\n");  // + sqlite_sequence
}

// Folders 0700 and files 0600 whatever the umask; what an earlier start left open to others
// is closed at the next start.
TEST_F(SetupApp, OwnFoldersAndFilesAreForTheUserAlone) {
    struct Case {
        const char* name;
        mode_t umask_value;
        bool left_open_before;
    };
    const Case cases[] = {
        {"first start, usual umask", 022, false},
        {"first start, no umask at all", 0, false},
        {"first start, strict umask", 077, false},
        {"earlier start left everything readable", 022, true},
    };
    const auto db = data_folder() / "quorvalinde.db";
    const auto backups = data_folder() / "backups";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home.path() / ".local");
        const mode_t saved = umask(c.umask_value);
        if (c.left_open_before) {
            std::filesystem::create_directories(backups);
            run_sqlite(db, "CREATE TABLE t (x)");
            std::ofstream(backups / "old.db") << "x";
            for (const auto& open : {data_folder(), backups}) chmod(open.c_str(), 0755);
            for (const auto& open : {db, backups / "old.db"}) chmod(open.c_str(), 0644);
        }
        TestApp app{TestApp::before_setup};
        const auto done = setup_app(app);
        ASSERT_TRUE(done.ok()) << done.error();
        EXPECT_EQ(mode_of(data_folder()), 0700u);
        EXPECT_EQ(mode_of(db), 0600u);
        if (c.left_open_before) {
            EXPECT_EQ(mode_of(backups), 0700u);
            EXPECT_EQ(mode_of(backups / "old.db"), 0600u);
        } else {
            EXPECT_EQ(mode_of(home.path() / ".local/share"), 0700u);  // missing parents are made alike
        }

        // The journal the library makes while a write is open takes the database's mode.
        {
            auto connection = sqlite::Connection::open(db);
            ASSERT_TRUE(connection.ok());
            ASSERT_TRUE(connection->exec("BEGIN IMMEDIATE; INSERT INTO sync_log (service, status) VALUES ('a', 'b')").ok());
            EXPECT_EQ(mode_of(data_folder() / "quorvalinde.db-journal"), 0600u);
            ASSERT_TRUE(connection->exec("ROLLBACK").ok());
        }
        // The backup folder and every copy.
        const auto copy = create_automatic_backup(db);
        ASSERT_TRUE(copy.ok()) << copy.error();
        EXPECT_EQ(mode_of(backups), 0700u);
        EXPECT_EQ(mode_of(*copy), 0600u);
        // A database file that went missing is made again the same way.
        std::filesystem::remove(db);
        ASSERT_TRUE(sqlite::Connection::open(db).ok());
        EXPECT_EQ(mode_of(db), 0600u);
        umask(saved);
    }
}

TEST_F(SetupApp, FailuresEndStartUpWithTheirTextAndRegisterNothing) {
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::string expected_text;
    };
    const std::vector<Case> cases = {
        {"a file where the data folder belongs",
         [&] {
             std::filesystem::create_directories(data_folder().parent_path());
             std::ofstream(data_folder()) << "x";
         },
         "Not a directory"},
        {"a database file that is no database",
         [&] {
             std::filesystem::create_directories(data_folder());
             std::ofstream(data_folder() / "quorvalinde.db") << std::string(4096, 'z');
         },
         "file is not a database"},
        {"no home folder at all", [&] { unsetenv("HOME"); }, "unknown path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home.path() / ".local");
        setenv("HOME", home.path().c_str(), 1);
        c.prepare();
        TestApp app{TestApp::before_setup};
        auto done = setup_app(app);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error(), c.expected_text);
        EXPECT_EQ(app.states().try_get<DatabasePath>(), nullptr);
        EXPECT_EQ(app.states().try_get<LocalResetGate>(), nullptr);
        const auto db = data_folder() / "quorvalinde.db";
        if (std::filesystem::is_regular_file(db)) {
            // The file that was no database is left as it was.
            std::ifstream in(db);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(content, std::string(4096, 'z'));
        }
    }
}

TEST_F(SetupApp, CloseHooks) {
    TestApp app{TestApp::before_setup};
    ASSERT_TRUE(setup_app(app).ok());

    // The big screen only hides: the close is vetoed and the program goes on.
    EXPECT_EQ(app.big_screen.send_event(WindowEvent::close_requested), CloseDecision::veto);
    EXPECT_FALSE(app.big_screen.visible());
    EXPECT_EQ(app.big_screen.send_event(WindowEvent::other), CloseDecision::allow);
    EXPECT_TRUE(app.exit_requests.empty());

    // Other events of main change nothing; its close ends the program with 0, also after a reset.
    EXPECT_EQ(app.main_window.send_event(WindowEvent::other), CloseDecision::allow);
    EXPECT_TRUE(app.exit_requests.empty());
    EXPECT_EQ(app.main_window.send_event(WindowEvent::close_requested), CloseDecision::allow);
    app.states().get<LocalResetGate>().reset_started = true;
    EXPECT_EQ(app.main_window.send_event(WindowEvent::close_requested), CloseDecision::allow);
    EXPECT_EQ(app.exit_requests, (std::vector<int>{0, 0}));
}

namespace {

// Runs work in a child process that ends without running any destructor, as a killed
// program would: whatever it made stays, and its locks go with the process.
void in_a_killed_child(const std::function<void()>& work) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
}

std::vector<std::string> sorted_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The start removes what killed runs of the program left: the hidden copy of an interrupted
// automatic backup and the working folder of an interrupted NSF export. It removes only what
// its own naming made and no running copy or export still holds; nothing else is touched.
TEST_F(SetupApp, LeftoversOfKilledBackupsAndExportsAreRemovedAtStart) {
    const auto backups = data_folder() / "backups";
    std::filesystem::create_directories(backups);
    const auto killed_copy_for = backups / "Quorvalinde automatisk backup 2026-05-02_10-00-00.db";
    in_a_killed_child([&] {
        auto* copy = new Result<PendingFile>(PendingFile::create(killed_copy_for));  // never destroyed
        if (*copy) std::ofstream((*copy)->temporary_path()) << "halv kopi";
    });
    // A copy being written right now by another running program.
    auto running_copy = PendingFile::create(backups / "Quorvalinde automatisk backup 2026-05-02_11-00-00.db");
    ASSERT_TRUE(running_copy.ok()) << running_copy.error();
    const auto outside = home.path() / "utenfor.db";
    std::ofstream(outside) << "x";
    const std::vector<std::string> not_ours = {
        "Quorvalinde automatisk backup 2026-05-02_09-00-00.db",       // a finished backup
        ".Quorvalinde automatisk backup 2026-05-02_10-00-00.db",      // no random part
        ".Quorvalinde automatisk backup i går.db.Ab12Cd",             // not a backup's time
        ".notater.txt.Ab12Cd",                                        // another program's file
        ".Quorvalinde automatisk backup 2026-05-02_12-00-00.db.lenke",  // a link, below
        ".Quorvalinde automatisk backup 2026-05-02_13-00-00.db.mappe",  // a folder, below
    };
    for (std::size_t i = 0; i < 4; ++i) std::ofstream(backups / not_ours[i]) << "x";
    std::filesystem::create_symlink(outside, backups / not_ours[4]);
    std::filesystem::create_directory(backups / not_ours[5]);

    // NSF exports: one killed after its list was written, one killed in a folder that the
    // user put a file of their own into, and one still running.
    TempFolder chosen;
    const auto notes = home.path() / ".local/state/no.quorvalinde.test/nsf-exports";
    const auto stamp = std::chrono::system_clock::now();
    // The folders are never destroyed in the children: a kill runs no destructor.
    in_a_killed_child([&] {
        auto* folder = new Result<ExportFolder>(ExportFolder::create(chosen.path(), "123", stamp, notes));
        if (*folder) (void)(*folder)->write_file(hurtig_results_file, "[]\n");
    });
    in_a_killed_child([&] {
        auto* folder = new Result<ExportFolder>(ExportFolder::create(chosen.path(), "123", stamp + std::chrono::seconds(1), notes));
        if (!*folder) return;
        (void)(*folder)->write_file(hurtig_results_file, "[]\n");
        (void)(*folder)->write_file(hurtig_list_file, "%PDF");
        std::ofstream((*folder)->working() / "mitt.txt") << "brukerens egen fil";
    });
    auto running_export = ExportFolder::create(chosen.path(), "123", stamp + std::chrono::seconds(2), notes);
    ASSERT_TRUE(running_export.ok()) << running_export.error();
    ASSERT_TRUE(running_export->write_file(hurtig_results_file, "[]\n").ok());
    const auto kept_folder = ".quorvalinde-" + export_timestamp(stamp + std::chrono::seconds(1));
    const auto running_folder = ".quorvalinde-" + export_timestamp(stamp + std::chrono::seconds(2));
    ASSERT_EQ(sorted_names(chosen.path()).size(), 3u) << ::testing::PrintToString(sorted_names(chosen.path()));
    ASSERT_EQ(sorted_names(notes).size(), 3u);

    TestApp app{TestApp::before_setup};
    ASSERT_TRUE(setup_app(app).ok());

    std::vector<std::string> expected_backups = not_ours;
    expected_backups.push_back(running_copy->temporary_path().filename().string());
    std::sort(expected_backups.begin(), expected_backups.end());
    EXPECT_EQ(sorted_names(backups), expected_backups);
    EXPECT_TRUE(std::filesystem::exists(outside));

    EXPECT_EQ(sorted_names(chosen.path()), (std::vector<std::string>{kept_folder, running_folder}));
    EXPECT_EQ(sorted_names(chosen.path() / kept_folder), std::vector<std::string>{"mitt.txt"});
    EXPECT_EQ(sorted_names(chosen.path() / running_folder), std::vector<std::string>{std::string(hurtig_results_file)});
    EXPECT_EQ(sorted_names(notes).size(), 1u) << "only the running export keeps its note";

    // The running export ends as it would have: its folder moved into place, its note gone.
    ASSERT_TRUE(running_export->move_into_place().ok());
    EXPECT_TRUE(sorted_names(notes).empty());
}
