// Automatic backups: the VACUUM INTO copy and its name, copies that fail or are killed
// leaving nothing that counts, pruning to the ten newest regular files by modification time,
// the listing, opening the folder through xdg-open, and the close hook of the main window
// under the reset gate.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "backups/automatic_backup.hpp"
#include "backups/backup_listing.hpp"
#include "backups/main_window_hook.hpp"
#include "local_store_test_support.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

// Local wall-clock time to seconds since the epoch.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    // struct tm counts years from 1900 and months from zero, so May 2024 is stored as year 124 and
    // month 4.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value leaves it to mktime to find out whether summer time holds at that moment,
    // so 14:03 given here is 14:03 on the wall clock in summer and winter alike. Zero would move
    // summer times by an hour.
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

// The function returns void because ASSERT_EQ needs that. A failed assertion ends this helper but
// not the test that called it.
void write_file(const std::filesystem::path& path, const std::string& content, std::time_t modified) {
    // The unnamed stream is closed at the end of this statement. That has to come before
    // utimensat, since a later flush would set the modification time back to the present.
    std::ofstream(path) << content;
    // The first entry is the access time and the second the modification time, which is what
    // pruning and the listing sort by.
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The directory iterator gives its entries in no set order, hence the sort, which lets a test
// compare the result with a fixed list. A missing folder makes the iterator throw, so callers that
// cannot be sure of the folder look for it first.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Used with regex_match, which needs the whole name to fit, so a name with something added before
// the prefix or after .db does not pass.
const std::regex backup_name(R"(Quorvalinde automatisk backup \d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.db)");

TEST(AutomaticBackup, CopyHoldsTheDatabaseAndPruningDropsTheOldestByModificationTime) {
    TestApp app;
    ASSERT_TRUE(app.call("save_local_app_changes", json_of(R"({"changes":{"rows":[{"table":"events","upserts":[{"id":"e1"}],"deletes":[]}]}})")).ok());
    const auto folder = app.data_folder() / "backups";
    std::filesystem::create_directories(folder);
    const std::time_t base = local_time(2024, 5, 1, 12, 0, 0);
    // Ten counted files; the oldest has a name that sorts last, one lies in the future.
    write_file(folder / "zz oldest.db", "x", base - 86400);
    // The times rise with the number: the file named 2024-05-01 is from 12:01 and 2024-05-08 from
    // 12:08. Once the day-older file is gone, 2024-05-01 is therefore next in line.
    for (int i = 1; i <= 8; ++i) write_file(folder / ("Quorvalinde automatisk backup 2024-05-0" + std::to_string(i) + ".db"), "x", base + i * 60);
    write_file(folder / "future.db", "x", std::time(nullptr) + 86400 * 365);
    // These two are older than the files that count. Pruning that looked at age without looking at
    // the exact, lower-case extension would take them first.
    write_file(folder / "x.DB", "not counted", base - 2 * 86400);
    write_file(folder / "notes.txt", "not counted", base - 3 * 86400);

    const auto made = create_automatic_backup(app.database_path());
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(made->parent_path(), folder);
    EXPECT_TRUE(std::regex_match(made->filename().string(), backup_name)) << made->filename();
    EXPECT_EQ(integrity(*made), "ok");
    EXPECT_EQ(sqlite_cli(*made, "SELECT data_json FROM events"), R"({"id":"e1"})");

    const auto names = names_in(folder);
    // Ten counted files and the new copy make eleven, so exactly one has to go. By modification
    // time that is "zz oldest.db"; by name it would have been the 2024-05-01 file.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".db"); }), 10);
    EXPECT_EQ(std::count(names.begin(), names.end(), "zz oldest.db"), 0);
    for (const char* kept : {"future.db", "x.DB", "notes.txt"}) EXPECT_EQ(std::count(names.begin(), names.end(), kept), 1) << kept;

    // The next copy takes the next oldest; the future file stays to the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // More than a second has passed since the first copy, so the name, which holds the time to the
    // second, is a new one. Within the same second the call would be refused.
    ASSERT_TRUE(create_automatic_backup(app.database_path()).ok());
    // After the first round the folder held eight numbered files, the future file and the first
    // copy. The second copy makes eleven again, and the numbered file from 12:01 is now the
    // oldest.
    EXPECT_FALSE(std::filesystem::exists(folder / "Quorvalinde automatisk backup 2024-05-01.db"));
    EXPECT_TRUE(std::filesystem::exists(folder / "future.db"));
}

TEST(AutomaticBackup, SecondCopyInTheSameSecondIsRefusedAndTheFirstStays) {
    TestApp app;
    const auto folder = app.data_folder() / "backups";
    // Both copies must fall within one second of the clock, which the test cannot force. Five
    // tries make it very unlikely that a second boundary separates the pair each time.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Earlier tries leave their copies behind, so the check at the end compares with this
        // count and not with a fixed number. The folder does not exist before the first copy, and
        // names_in would throw on it.
        const auto held_before = std::filesystem::exists(folder) ? names_in(folder).size() : 0;
        const auto first = create_automatic_backup(app.database_path());
        // After a try whose two copies fell in two seconds, this copy can fall in the second of
        // that try's second copy, whose name it would take; try again.
        if (attempt > 0 && !first.ok()) continue;
        ASSERT_TRUE(first.ok()) << first.error();
        const auto size = std::filesystem::file_size(*first);
        const auto second = create_automatic_backup(app.database_path());
        if (second.ok()) continue;  // the clock moved on between the two; try again
        // The text after the prefix is the system's own for EEXIST, which shows that the copy was
        // refused because its name was taken and not for some other reason.
        EXPECT_EQ(second.error(), "Kunne ikke opprette automatisk sikkerhetskopi: " +
                                      std::error_code(EEXIST, std::generic_category()).message());
        EXPECT_EQ(integrity(*first), "ok");
        EXPECT_EQ(std::filesystem::file_size(*first), size);
        EXPECT_EQ(names_in(folder).size(), held_before + 1);  // no temporary file left
        // Leaving here keeps the FAIL below for the case where the loop ran out without two copies
        // in one second.
        return;
    }
    FAIL() << "never two copies within one second";
}

// An entry that is not a regular file is no backup: it is neither counted, deleted nor
// listed. A file that cannot be deleted is reported, and the next oldest goes instead.
TEST(AutomaticBackup, PruningCountsOnlyRegularFilesAndGoesOnPastOneThatCannotBeDeleted) {
    TestApp app;
    const auto folder = app.data_folder() / "backups";
    std::filesystem::create_directories(folder / "folder.db");
    std::ofstream(folder / "folder.db" / "inside") << "x";
    // The link leads to a regular file, the live database, so a check that follows links would
    // take it for a backup.
    std::filesystem::create_symlink(app.database_path(), folder / "link.db");
    write_file(folder / "stuck.db", "x", local_time(2023, 1, 1, 0, 0, 0));  // the oldest file
    // The minute sets the order: b0 is from 00:00 and b9 from 00:09, so b0 and b1 are the oldest
    // after the stuck file.
    for (int i = 0; i < 10; ++i) write_file(folder / ("b" + std::to_string(i) + ".db"), "x", local_time(2024, 1, 1, 0, i, 0));

    // The immutable flag stops deletion even for root. Taking away the file's own permissions
    // would not help, because deleting is governed by the folder, and a locked folder would stop
    // the new copy as well.
    if (run_program({"chattr", "+i", (folder / "stuck.db").string()}).exit_code != 0)
        GTEST_SKIP() << "cannot make a file undeletable here (chattr +i needs root and a file system that has it)";
    // The destructor clears the flag also when an assertion leaves the test early. Declared after
    // app, the object is destroyed before it, so the file can be deleted again by then.
    struct Unstick {
        std::filesystem::path file;
        ~Unstick() { run_program({"chattr", "-i", file.string()}); }
    } unstick{folder / "stuck.db"};

    const auto made = create_automatic_backup(app.database_path());
    // The call reports the deletion that failed although the copy itself was made and stays in the
    // folder. An error from it does not therefore mean that there is no new backup.
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), std::error_code(EPERM, std::generic_category()).message());

    // Twelve counted files: the stuck one stays, b0 and b1 go in its place, the new copy stays.
    auto names = names_in(folder);
    EXPECT_EQ(std::count(names.begin(), names.end(), "b0.db") + std::count(names.begin(), names.end(), "b1.db"), 0);
    for (const char* kept : {"stuck.db", "b2.db", "b9.db", "folder.db", "link.db"})
        EXPECT_EQ(std::count(names.begin(), names.end(), kept), 1) << kept;
    // The ten files are stuck.db, b2 to b9 and the new copy. A temporary file left behind would
    // make this thirteen.
    EXPECT_EQ(names.size(), 12u);  // ten files, the folder and the link
    // is_symlink looks at the entry itself, so this fails if the link was replaced by a copy of
    // the file it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.db"));
    const Json list = app.call("list_automatic_backups").value();
    EXPECT_EQ(list.size(), 10u);
    for (const auto& entry : list) {
        EXPECT_NE(entry["name"], "folder.db");
        EXPECT_NE(entry["name"], "link.db");
    }
}

// The copy is written under a temporary name: a failing copy leaves no file at all, and the
// folder's earlier backups stay as they were.
TEST(AutomaticBackup, FailedCopyOfADamagedDatabaseLeavesNoFile) {
    TestApp app;
    sqlite_cli(app.database_path(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                                    "INSERT INTO events (event_id, data_json) SELECT 'e' || i, "
                                    "json_object('id', 'e' || i, 'pad', hex(randomblob(300))) FROM n");
    const auto folder = app.data_folder() / "backups";
    std::filesystem::create_directories(folder);
    write_file(folder / "earlier.db", "x", local_time(2024, 1, 1, 0, 0, 0));
    {
        // Pages in the middle of the file overwritten with noise.
        std::fstream file(app.database_path(), std::ios::in | std::ios::out | std::ios::binary);
        // With 4096-byte pages this starts after the fourth page and covers the next six, bytes
        // 16384 to 40959. The first page keeps its header, so the file still opens as a database
        // and the copy fails while reading. The 400 rows of about 600 characters make the file far
        // longer than that.
        file.seekp(4096 * 4);
        file << std::string(4096 * 6, '\xA5');
    }
    const auto made = create_automatic_backup(app.database_path());
    ASSERT_FALSE(made.ok());
    // rfind with position 0 is a test for the start of the text. What follows the prefix is left
    // open here.
    EXPECT_EQ(made.error().rfind("Kunne ikke opprette automatisk sikkerhetskopi: ", 0), 0u) << made.error();
    // Comparing the whole list covers a half-made copy, a leftover temporary file and an earlier
    // backup lost on the way.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"earlier.db"});
}

// A small tmpfs mounted over the backup folder stands for a full disk.
TEST(AutomaticBackup, CopyOntoAFullDiskLeavesNoFile) {
    TestApp app;
    sqlite_cli(app.database_path(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                    "INSERT INTO events (event_id, data_json) SELECT 'e' || i, "
                                    "json_object('id', 'e' || i, 'pad', hex(randomblob(300))) FROM n");
    const auto folder = app.data_folder() / "backups";
    std::filesystem::create_directories(folder);
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0)
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here: " << std::strerror(errno);
    // The destructor takes the mount away also after a failed assertion. It runs before app is
    // destroyed, and MNT_DETACH lets it work even while something still has the folder open.
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{folder};

    // About 2000 rows of 600 characters give more than four times the 256 KB of the mount, so the
    // copy cannot fit. Without this check a smaller database could make the test fail for a reason
    // that is hard to see.
    ASSERT_GT(std::filesystem::file_size(app.database_path()), 1024u * 1024u);
    const auto made = create_automatic_backup(app.database_path());
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), "Kunne ikke opprette automatisk sikkerhetskopi: database or disk is full");
    // The small file system is still mounted here, so the names read are those on the full disk
    // and not those of the folder beneath it.
    EXPECT_TRUE(names_in(folder).empty());
    EXPECT_EQ(app.call("list_automatic_backups").value().dump(), "[]");
}

// A process killed in the middle of a large copy leaves only its temporary file, which no
// listing shows and no pruning counts; the next copy is made as usual.
TEST(AutomaticBackup, KillDuringALargeCopyLeavesNothingThatCountsAsABackup) {
    TestApp app;
    sqlite_cli(app.database_path(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
                                    "INSERT INTO events (event_id, data_json) SELECT 'e' || i, "
                                    "json_object('id', 'e' || i, 'pad', hex(randomblob(1500))) FROM n");
    const auto folder = app.data_folder() / "backups";

    ChildProcess child({QUORVALINDE_LOCAL_STORE_WRITER, "backup", app.database_path().string()});
    // Kill it once its copy has grown past its first megabyte.
    const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(60);
    std::optional<std::filesystem::path> partial;
    // The child makes the folder itself. Until then the iterator gets an error through the
    // error_code and has no entries, so the loop simply goes round again.
    while (!partial && ChildProcess::Clock::now() < deadline) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            if (entry.is_regular_file() && entry.file_size() > 1024 * 1024) partial = entry.path();
        if (!partial) {
            // Output from the child means that its copy has ended. Killing it then would prove
            // nothing, so the test stops with that line as the reason.
            ASSERT_TRUE(child.lines().empty()) << "the copy ended before it could be killed: " << child.lines()[0];
            child.read_until(ChildProcess::Clock::now() + std::chrono::milliseconds(1));
        }
    }
    ASSERT_TRUE(partial) << "no copy under way";
    child.kill_now();
    // Death by signal, and not an exit of its own, shows that the child was stopped while still at
    // work.
    ASSERT_TRUE(WIFSIGNALED(child.finish()));

    EXPECT_FALSE(is_backup_file_name(partial->filename().string())) << partial->filename();
    EXPECT_EQ(app.call("list_automatic_backups").value().dump(), "[]");

    const auto made = create_automatic_backup(app.database_path());
    ASSERT_TRUE(made.ok()) << made.error();
    const Json list = app.call("list_automatic_backups").value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["path"], made->string());
    EXPECT_EQ(list[0]["sizeBytes"].get<std::uint64_t>(), std::filesystem::file_size(*made));
    // The full count shows that the killed copy took nothing from the live database and that the
    // new one is complete.
    EXPECT_EQ(sqlite_cli(*made, "SELECT count(*) FROM events"), "60000");
}

TEST(AutomaticBackup, ListingIsNewestFirstWithItsKeysAndNeverCreatesTheFolder) {
    TestApp app;
    EXPECT_EQ(app.call("list_automatic_backups").value().dump(), "[]");
    EXPECT_FALSE(std::filesystem::exists(app.data_folder() / "backups"));

    const auto folder = app.data_folder() / "backups";
    std::filesystem::create_directories(folder);
    write_file(folder / "a.db", "12345", local_time(2024, 5, 18, 14, 3, 9));
    write_file(folder / "user copy.db", "1", local_time(2025, 1, 2, 8, 30, 0));
    // Both of these are newer than the two real backups and would head the list if their
    // extensions were let through.
    write_file(folder / "upper.DB", "1", local_time(2026, 1, 1, 0, 0, 0));
    write_file(folder / "a.db-journal", "1", local_time(2026, 1, 1, 0, 0, 0));

    const Json list = app.call("list_automatic_backups").value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "user copy.db");
    // Comparing the dumped text also checks the order of the keys. The size is that of the five
    // bytes written, and the time 14:03:09 is shown without its seconds.
    EXPECT_EQ(list[1].dump(), Json({{"name", "a.db"}, {"path", (folder / "a.db").string()}, {"sizeBytes", 5},
                                    {"createdAt", "18.05.2024 14:03"}}).dump());
}

TEST(AutomaticBackup, ListingReplacesInvalidUtf8InNames) {
    TestApp app;
    const auto folder = app.data_folder() / "backups";
    std::filesystem::create_directories(folder);
    // The byte 0xff cannot occur in valid UTF-8, though a Linux file name may hold it. The listing
    // puts U+FFFD in its place, the three bytes EF BF BD.
    write_file(folder / "bad\xff.db", "1", local_time(2024, 1, 1, 0, 0, 0));
    const Json list = app.call("list_automatic_backups").value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "bad\xEF\xBF\xBD.db");
}

// xdg-open stands in for the file manager; the fake one records its arguments.
TEST(AutomaticBackup, OpeningTheFolderCreatesItAndPassesItAsOneArgument) {
    TestApp app;
    TempFolder bin;
    const auto record = bin.path() / "argv.txt";
    {
        std::ofstream script(bin.path() / "xdg-open");
        // The script writes the number of arguments and then each argument on its own line. It
        // writes to a .part file and renames it, so the loop that waits for the record cannot see
        // it half written.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".part'\nmv '" << record.string()
               << ".part' '" << record.string() << "'\n";
    }
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);

    // A data folder whose name a shell would split and expand.
    const auto odd = app.data_folder() / "it's a $(touch pwned) ; folder";
    std::filesystem::create_directories(odd);
    // The backup folder is found from the path of the database, so this moves it to "backups"
    // inside the odd folder.
    app.states().manage<DatabasePath>(DatabasePath{odd / "quorvalinde.db"});

    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The fake comes first and hides a real xdg-open. The old PATH stays behind it because the
    // script needs mv.
    setenv("PATH", (bin.path().string() + ":" + saved_path).c_str(), 1);
    const auto reply = app.call("open_automatic_backup_folder");
    // The program may still be running when the command answers, so this waits up to 200 times 25
    // ms, five seconds, for its record.
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // PATH belongs to the whole process. It is put back before the assertions, since one that
    // fails would leave the test and hand the changed PATH to the next.
    setenv("PATH", saved_path.c_str(), 1);

    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_TRUE(reply.value().is_null());
    EXPECT_TRUE(std::filesystem::is_directory(odd / "backups"));
    std::ifstream in(record);
    std::string count, argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, (odd / "backups").string());
    // A shell given the path unquoted would have run the touch inside it and made this file.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

TEST(AutomaticBackup, OpeningFailsWithTheSystemMessageWhenXdgOpenIsMissing) {
    TestApp app;
    TempFolder empty_bin;
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // With an empty folder as the whole PATH the lookup of xdg-open ends in ENOENT, whose text the
    // error must carry.
    setenv("PATH", empty_bin.path().c_str(), 1);
    const auto reply = app.call("open_automatic_backup_folder");
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(reply.error(), "Kunne ikke åpne backupmappen: " + std::error_code(ENOENT, std::generic_category()).message());
}

TEST(AutomaticBackup, CloseOfMainBacksUpOnlyThroughAnOpenGateAndAlwaysExitsWithZero) {
    struct Case {
        const char* name;
        bool reset_started;
        bool poisoned;
        bool database_is_folder;
        std::size_t backups;
        bool failure_written;
    };
    const Case cases[] = {
        {"open gate", false, false, false, 1, false},
        {"reset flag set", true, false, false, 0, false},
        {"gate left by a failed holder", false, true, false, 0, false},
        {"database cannot be opened", false, false, true, 0, true},
    };
    for (const auto& c : cases) {
        TestApp app;
        auto& gate = app.states().get<LocalResetGate>();
        gate.reset_started = c.reset_started;
        if (c.poisoned) gate.lock.poison_for_test();
        auto database = app.database_path();
        if (c.database_is_folder) {
            // SQLite cannot open a folder as a database, so the copy fails after the gate has let
            // it through. The folder lies in the data folder, so a backup would still be looked
            // for in the same place.
            database = app.data_folder() / "folder.db";
            std::filesystem::create_directories(database);
        }
        std::ostringstream failures;
        auto hook = make_main_window_hook(app, database, failures);
        // An event other than a close request passes through without an exit request, so whatever
        // follows comes from the close alone.
        EXPECT_EQ(hook(WindowEvent::other), CloseDecision::allow);
        EXPECT_TRUE(app.exit_requests.empty()) << c.name;
        EXPECT_EQ(hook(WindowEvent::close_requested), CloseDecision::allow) << c.name;
        // The exit code is zero in the failing case too: a backup that goes wrong is written to
        // the stream but does not keep the program open.
        EXPECT_EQ(app.exit_requests, std::vector<int>{0}) << c.name;
        const auto folder = app.data_folder() / "backups";
        const std::size_t made = std::filesystem::exists(folder) ? names_in(folder).size() : 0;
        EXPECT_EQ(made, c.backups) << c.name;
        const std::string written = failures.str();
        if (c.failure_written) {
            EXPECT_EQ(written.rfind("Automatisk sikkerhetskopi ved lukking feilet: ", 0), 0u) << c.name << ": " << written;
            // One line break means one line for each failure. A closed gate is no failure and
            // writes nothing.
            EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << c.name;
        } else {
            EXPECT_EQ(written, "") << c.name;
        }
    }
}

}  // namespace
}  // namespace qv::testing
