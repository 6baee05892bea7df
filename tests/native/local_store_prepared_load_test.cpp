// The start-up load made before the pages ask: handed to each window's first load exactly as a
// fresh read answers it, and never once the database has changed after it was read (a write
// command, another program's write, a file moved into the database's place, a reset) or when
// its read failed; the command's load then reads afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "local_store/load_state.hpp"
#include "local_store/prepared_load.hpp"
#include "local_store_test_support.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// The load's answer as the bridge writes it for the page.
std::string written(const Json& answer) {
    auto text = write_json(answer);
    if (!text) throw std::runtime_error(text.error());
    return *text;
}

std::string fresh_load(const fs::path& database) {
    auto answer = load_local_app_state(database);
    return answer ? written(*answer) : "error: " + answer.error();
}

std::string command_load(TestApp& app) {
    auto reply = app.dispatch("load_local_app_state");
    return reply.ok() ? written(reply.value()) : "error: " + reply.error();
}

void expect_ok(const Outcome& reply) { ASSERT_TRUE(reply.ok()) << reply.error(); }

// A club with rows in a stored display order and a settings row.
void store_club(TestApp& app) {
    expect_ok(app.call("save_local_app_changes", json_of(R"({"changes":{"rows":[
        {"table":"events","upserts":[{"id":"e2","name":"Vårstevne"},{"id":"e1","name":"Ørland"}],"deletes":[],
         "order":["e1","e2"]},
        {"table":"athletes","upserts":[{"localKey":"a1","name":"Åse"}],"deletes":[]}],
        "settings":{"set":{"theme":"dark"},"deletes":[]}}})")));
}

PreparedLocalLoad& prepare(TestApp& app) {
    auto& prepared = app.states().manage<PreparedLocalLoad>(2);
    prepared.begin();
    prepared.make(app.database_path(), start_in_place);
    return prepared;
}

TEST(PreparedLoad, EachWindowsFirstLoadGetsWhatAFreshReadAnswers) {
    TestApp app;
    store_club(app);
    const std::string fresh = fresh_load(app.database_path());
    ASSERT_NE(fresh.find("Vårstevne"), std::string::npos);
    auto& prepared = prepare(app);

    EXPECT_EQ(command_load(app), fresh);  // the first window
    EXPECT_EQ(command_load(app), fresh);  // the second
    // Both had it: it is let go, and a third load reads afresh.
    EXPECT_FALSE(prepared.take(app.database_path()).has_value());
    EXPECT_EQ(command_load(app), fresh);
}

TEST(PreparedLoad, AnyChangeOfTheDatabaseAfterItWasReadMakesTheLoadReadAfresh) {
    struct Case {
        const char* name;
        std::function<void(TestApp&)> change;
    };
    const Case cases[] = {
        {"a change set written",
         [](TestApp& app) {
             expect_ok(app.call("save_local_app_changes",
                                json_of(R"({"changes":{"rows":[{"table":"events","upserts":[{"id":"e3"}],"deletes":[]}]}})")));
         }},
        {"a whole state written",
         [](TestApp& app) {
             expect_ok(app.call("save_local_app_state", json_of(R"({"state":{"athletes":[],"events":[{"id":"e9"}],
                 "registrations":[],"drafts":[],"results":[],"settings":{}}})")));
         }},
        {"a sync operation queued",
         [](TestApp& app) {
             expect_ok(app.call("queue_sync_operation", json_of(R"({"entityType":"result","entityId":"r1",
                 "operation":"upsert","payloadJson":"{}"})")));
         }},
        {"another program's write",
         [](TestApp& app) {
             sqlite_cli(app.database_path(), "UPDATE events SET data_json = '{\"id\":\"e1\",\"name\":\"Endret\"}' "
                                             "WHERE data_json LIKE '%\"e1\"%'");
         }},
        {"another file moved into the database's place",
         [](TestApp& app) {
             const fs::path copy = app.database_path().string() + ".copy";
             sqlite_cli(app.database_path(), "VACUUM INTO '" + copy.string() + "'");
             sqlite_cli(copy, "DELETE FROM athletes");
             fs::rename(copy, app.database_path());
         }},
        {"the event data reset", [](TestApp& app) { expect_ok(app.call("reset_local_event_data")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        store_club(app);
        auto& prepared = prepare(app);
        c.change(app);
        EXPECT_EQ(command_load(app), fresh_load(app.database_path()));
        // Not for the other window either.
        EXPECT_FALSE(prepared.take(app.database_path()).has_value());
    }
}

TEST(PreparedLoad, AFailedReadIsNotKeptAndTheLoadAnswersTheReadersText) {
    TestApp app;
    store_club(app);
    sqlite_cli(app.database_path(), "UPDATE athletes SET data_json = '{\"localKey\":\"a1\",' WHERE 1");
    auto& prepared = prepare(app);
    const std::string fresh = fresh_load(app.database_path());
    ASSERT_EQ(fresh.rfind("error: ", 0), 0u) << fresh;
    EXPECT_FALSE(prepared.take(app.database_path()).has_value());
    EXPECT_EQ(command_load(app), fresh);
}

}  // namespace
}  // namespace qv::testing
