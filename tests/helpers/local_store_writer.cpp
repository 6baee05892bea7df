// A second process for the store tests. It writes through the real command table, as the
// program does, and reports each answer on stdout as one line the moment it arrives:
//   stream <db> <first> <count>        one change per step: 20 events, one draft, one setting
//                                      ("ok {i}" or "err {i} {text}")
//   batch <db> <label> <rounds> <rows> <go-file>
//                                      waits for go-file, then one change of <rows> events per
//                                      round ("ok {round}" or "err {round} {text}")
//   hold <db> <seconds>                holds the write lock for that long ("locked" once held)
//   backup <db>                        one automatic backup ("ok {path}" or "err {text}")
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "backups/automatic_backup.hpp"
#include "commands/dispatch.hpp"
#include "support/test_app.hpp"
#include "app_api/app_handle.hpp"
#include "app_api/dialogs.hpp"

namespace {

using WriterApp = qv::testing::TestApp;

void say(const std::string& line) {
    const std::string text = line + "\n";
    (void)!write(1, text.data(), text.size());
}

void report(const qv::Outcome& outcome, long step) {
    say(outcome ? "ok " + std::to_string(step) : "err " + std::to_string(step) + " " + outcome.error());
}

int stream(const std::filesystem::path& db, long first, long count) {
    WriterApp app(db);
    for (long i = first; i < first + count; ++i) {
        qv::Json events = qv::Json::array();
        for (int k = 0; k < 20; ++k)
            events.push_back({{"id", "s" + std::to_string(i) + "-" + std::to_string(k)}, {"step", i},
                              {"pad", std::string(200, 'x')}});
        qv::Json changes = {
            {"rows", qv::Json::array({{{"table", "events"}, {"upserts", events}, {"deletes", qv::Json::array()}},
                                      {{"table", "drafts"},
                                       {"upserts", qv::Json::array({{{"draftId", "d" + std::to_string(i)},
                                                                     {"eventId", "s" + std::to_string(i) + "-0"}}})},
                                       {"deletes", qv::Json::array()}}})},
            {"settings", {{"set", {{"last", i}}}, {"deletes", qv::Json::array()}}}};
        report(app.dispatch("save_local_app_changes", {{"changes", changes}}), i);
    }
    return 0;
}

int batch(const std::filesystem::path& db, const std::string& label, long rounds, long rows,
          const std::filesystem::path& go) {
    WriterApp app(db);
    while (!std::filesystem::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (long round = 0; round < rounds; ++round) {
        qv::Json events = qv::Json::array();
        for (long k = 0; k < rows; ++k)
            events.push_back({{"id", label + "-" + std::to_string(round) + "-" + std::to_string(k)},
                              {"pad", std::string(100, 'y')}});
        qv::Json changes = {
            {"rows", qv::Json::array({{{"table", "events"}, {"upserts", events}, {"deletes", qv::Json::array()}}})}};
        report(app.dispatch("save_local_app_changes", {{"changes", changes}}), round);
    }
    return 0;
}

int hold(const std::filesystem::path& db, int seconds) {
    sqlite3* connection = nullptr;
    if (sqlite3_open(db.c_str(), &connection) != SQLITE_OK) return 2;
    if (sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return 3;
    say("locked");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(connection);
    return 0;
}

int backup(const std::filesystem::path& db) {
    const auto made = qv::create_automatic_backup(db);
    say(made ? "ok " + made->string() : "err " + made.error());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "stream" && argc == 5) return stream(argv[2], std::atol(argv[3]), std::atol(argv[4]));
    if (mode == "batch" && argc == 7) return batch(argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]), argv[6]);
    if (mode == "hold" && argc == 4) return hold(argv[2], std::atoi(argv[3]));
    if (mode == "backup" && argc == 3) return backup(argv[2]);
    say("usage: local_store_writer stream|batch|hold|backup ...");
    return 64;
}
