// Automatic backups: the VACUUM INTO copy and its name, pruning to the ten newest by
// modification time, the listing, opening the folder through xdg-open, and the close hook
// of the main window under the reset gate.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "backups/automatic_backup.hpp"
#include "backups/main_window_hook.hpp"
#include "local_store_test_support.hpp"
#include "test_app.hpp"

namespace qv::testing {
namespace {

// Local wall-clock time to seconds since the epoch.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

void write_file(const std::filesystem::path& path, const std::string& content, std::time_t modified) {
    std::ofstream(path) << content;
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

const std::regex backup_name(R"(Quorvalinde automatisk backup \d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.db)");

TEST(AutomaticBackup, CopyHoldsTheDatabaseAndPruningDropsTheOldestByModificationTime) {
    TestApp app;
    ASSERT_TRUE(app.call("save_local_app_changes", json_of(R"({"changes":{"rows":[{"table":"events","upserts":[{"id":"e1"}],"deletes":[]}]}})")).ok());
    const auto folder = app.data_folder() / "backups";
    std::filesystem::create_directories(folder);
    const std::time_t base = local_time(2024, 5, 1, 12, 0, 0);
    // Ten counted files; the oldest has a name that sorts last, one lies in the future.
    write_file(folder / "zz oldest.db", "x", base - 86400);
    for (int i = 1; i <= 8; ++i) write_file(folder / ("Quorvalinde automatisk backup 2024-05-0" + std::to_string(i) + ".db"), "x", base + i * 60);
    write_file(folder / "future.db", "x", std::time(nullptr) + 86400 * 365);
    write_file(folder / "x.DB", "not counted", base - 2 * 86400);
    write_file(folder / "notes.txt", "not counted", base - 3 * 86400);

    const auto made = create_automatic_backup(app.database_path());
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(made->parent_path(), folder);
    EXPECT_TRUE(std::regex_match(made->filename().string(), backup_name)) << made->filename();
    EXPECT_EQ(integrity(*made), "ok");
    EXPECT_EQ(sqlite_cli(*made, "SELECT data_json FROM events"), R"({"id":"e1"})");

    const auto names = names_in(folder);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".db"); }), 10);
    EXPECT_EQ(std::count(names.begin(), names.end(), "zz oldest.db"), 0);
    for (const char* kept : {"future.db", "x.DB", "notes.txt"}) EXPECT_EQ(std::count(names.begin(), names.end(), kept), 1) << kept;

    // The next copy takes the next oldest; the future file stays to the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(create_automatic_backup(app.database_path()).ok());
    EXPECT_FALSE(std::filesystem::exists(folder / "Quorvalinde automatisk backup 2024-05-01.db"));
    EXPECT_TRUE(std::filesystem::exists(folder / "future.db"));
}

TEST(AutomaticBackup, SecondCopyInTheSameSecondIsRefusedByTheDatabase) {
    TestApp app;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto first = create_automatic_backup(app.database_path());
        ASSERT_TRUE(first.ok()) << first.error();
        const auto second = create_automatic_backup(app.database_path());
        if (second.ok()) continue;  // the clock moved on between the two; try again
        EXPECT_EQ(second.error(), "Kunne ikke opprette automatisk sikkerhetskopi: output file already exists");
        EXPECT_EQ(integrity(*first), "ok");
        return;
    }
    FAIL() << "never two copies within one second";
}

TEST(AutomaticBackup, FailedPruningKeepsTheNewCopyAndAnswersTheSystemMessage) {
    TestApp app;
    const auto folder = app.data_folder() / "backups";
    std::filesystem::create_directories(folder / "old.db");  // a folder with a backup name, the oldest entry
    std::ofstream(folder / "old.db" / "inside") << "x";
    const timespec times[2] = {{1000, 0}, {1000, 0}};
    utimensat(AT_FDCWD, (folder / "old.db").c_str(), times, 0);
    for (int i = 0; i < 10; ++i) write_file(folder / ("b" + std::to_string(i) + ".db"), "x", local_time(2024, 1, 1, 0, i, 0));

    const auto made = create_automatic_backup(app.database_path());
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), std::error_code(EISDIR, std::generic_category()).message());
    EXPECT_EQ(names_in(folder).size(), 12u);  // nothing deleted, the new copy kept
}

TEST(AutomaticBackup, ListingIsNewestFirstWithItsKeysAndNeverCreatesTheFolder) {
    TestApp app;
    EXPECT_EQ(app.call("list_automatic_backups").value().dump(), "[]");
    EXPECT_FALSE(std::filesystem::exists(app.data_folder() / "backups"));

    const auto folder = app.data_folder() / "backups";
    std::filesystem::create_directories(folder);
    write_file(folder / "a.db", "12345", local_time(2024, 5, 18, 14, 3, 9));
    write_file(folder / "user copy.db", "1", local_time(2025, 1, 2, 8, 30, 0));
    write_file(folder / "upper.DB", "1", local_time(2026, 1, 1, 0, 0, 0));
    write_file(folder / "a.db-journal", "1", local_time(2026, 1, 1, 0, 0, 0));

    const Json list = app.call("list_automatic_backups").value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "user copy.db");
    EXPECT_EQ(list[1].dump(), Json({{"name", "a.db"}, {"path", (folder / "a.db").string()}, {"sizeBytes", 5},
                                    {"createdAt", "18.05.2024 14:03"}}).dump());
}

TEST(AutomaticBackup, ListingReplacesInvalidUtf8InNames) {
    TestApp app;
    const auto folder = app.data_folder() / "backups";
    std::filesystem::create_directories(folder);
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
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".part'\nmv '" << record.string()
               << ".part' '" << record.string() << "'\n";
    }
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);

    // A data folder whose name a shell would split and expand.
    const auto odd = app.data_folder() / "it's a $(touch pwned) ; folder";
    std::filesystem::create_directories(odd);
    app.states().manage<DatabasePath>(DatabasePath{odd / "quorvalinde.db"});

    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.path().string() + ":" + saved_path).c_str(), 1);
    const auto reply = app.call("open_automatic_backup_folder");
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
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
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

TEST(AutomaticBackup, OpeningFailsWithTheSystemMessageWhenXdgOpenIsMissing) {
    TestApp app;
    TempFolder empty_bin;
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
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
    };
    const Case cases[] = {
        {"open gate", false, false, false, 1},
        {"reset flag set", true, false, false, 0},
        {"gate left by a failed holder", false, true, false, 0},
        {"database cannot be opened", false, false, true, 0},
    };
    for (const auto& c : cases) {
        TestApp app;
        auto& gate = app.states().get<LocalResetGate>();
        gate.reset_started = c.reset_started;
        if (c.poisoned) gate.lock.poison_for_test();
        auto database = app.database_path();
        if (c.database_is_folder) {
            database = app.data_folder() / "folder.db";
            std::filesystem::create_directories(database);
        }
        auto hook = make_main_window_hook(app, database);
        EXPECT_EQ(hook(WindowEvent::other), CloseDecision::allow);
        EXPECT_TRUE(app.exit_requests.empty()) << c.name;
        EXPECT_EQ(hook(WindowEvent::close_requested), CloseDecision::allow) << c.name;
        EXPECT_EQ(app.exit_requests, std::vector<int>{0}) << c.name;
        const auto folder = app.data_folder() / "backups";
        const std::size_t made = std::filesystem::exists(folder) ? names_in(folder).size() : 0;
        EXPECT_EQ(made, c.backups) << c.name;
    }
}

}  // namespace
}  // namespace qv::testing
