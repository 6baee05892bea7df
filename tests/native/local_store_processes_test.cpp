// The database under more than one process: a writer killed at random moments leaves a
// sound file that holds every answered change whole, and two processes writing at once
// both succeed or one gets the database's busy answer, with nothing half-written.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <sqlite3.h>

#include "local_store_test_support.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Path of a helper program, taken from a macro the build must define. The tests start it as a
// separate process with the mode (stream, batch or hold) as its first argument, because a real
// kill or a lock held elsewhere needs a second process.
const std::string writer = QUORVALINDE_LOCAL_STORE_WRITER;

TEST(LocalStoreProcesses, WriterKilledAtRandomMomentsLosesNoAnsweredChange) {
    TestApp app;
    const auto db = app.database_path();
    // The seed is new for each run and SCOPED_TRACE adds it to a failure message. It repeats the
    // drawn delays, though not the exact statement a kill lands on.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    long first = 0;
    long answered_total = 0;
    // The six runs share one file, so from the second on a writer opens what a killed one left
    // behind.
    for (int run = 0; run < 6; ++run) {
        ChildProcess child({writer, "stream", db.string(), std::to_string(first), "100000"});
        // Once the writer is under way, kill it at a random moment of its stream.
        child.read_until(Clock::now() + std::chrono::seconds(20), 1);
        child.read_until(Clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
        child.kill_now();
        const int status = child.finish();
        // Without this check a writer that stopped by itself would let the run pass with no kill
        // having happened.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";

        ASSERT_EQ(integrity(db), "ok");
        // If no line was read, the range below is empty: with first 0 it reads BETWEEN 0 AND -1,
        // matches nothing, and both expected counts come to 0.
        long last_answered = first - 1;  // nothing answered yet
        for (const auto& line : child.lines()) {
            // The prefix must stand at position 0, so an error line from the writer fails here and
            // is never parsed as a step number.
            ASSERT_EQ(line.rfind("ok ", 0), 0u) << line;
            last_answered = std::stol(line.substr(3));
            ++answered_total;
        }
        // Every answered step is there whole: its 20 events and its draft.
        const std::string range = "BETWEEN " + std::to_string(first) + " AND " + std::to_string(last_answered);
        // With first 0 and last answer 4 this expects 100 events. Equality is right because a step
        // stored but not yet answered lies above the range.
        EXPECT_EQ(sqlite_cli(db, "SELECT count(*) FROM events WHERE json_extract(data_json, '$.step') " + range),
                  std::to_string(20 * (last_answered - first + 1)));
        // A draft id is one character followed by the step number, so substr from position 2
        // leaves the number.
        EXPECT_EQ(sqlite_cli(db, "SELECT count(*) FROM drafts WHERE CAST(substr(draft_id, 2) AS INTEGER) " + range),
                  std::to_string(last_answered - first + 1));
        // A step the kill interrupted is there whole or not at all.
        EXPECT_EQ(sqlite_cli(db, "SELECT count(*) FROM (SELECT json_extract(data_json, '$.step') AS step, count(*) AS n "
                                 "FROM events GROUP BY step HAVING n <> 20)"),
                  "0");
        EXPECT_EQ(sqlite_cli(db, "SELECT count(*) FROM drafts d WHERE NOT EXISTS (SELECT 1 FROM events e "
                                 "WHERE e.event_id = d.event_id)"),
                  "0");
        // The settings row carries the number of the last stored step; -1 stands for no row yet.
        const long last_stored = std::stol(sqlite_cli(db, "SELECT ifnull((SELECT json_extract(setting_value, '$.last') "
                                                          "FROM application_settings WHERE setting_key = "
                                                          "'local_app_state'), -1)"));
        // Stored may be ahead of answered, since the kill can fall between the commit and the
        // answer. Behind would mean an answered change was lost.
        EXPECT_GE(last_stored, last_answered);
        // The gap keeps step numbers of different runs apart, so an unanswered step left by this
        // run is not counted in the next range. A last stored step of 37 gives 1037.
        first = std::max(first, last_stored) + 1000;
    }
    // Six runs with empty ranges would pass the counts above without proving anything.
    EXPECT_GT(answered_total, 0);
    // The file still takes and answers changes after all the kills.
    ASSERT_TRUE(app.call("save_local_app_changes", json_of(R"({"changes":{"rows":[{"table":"events","upserts":[{"id":"after"}],"deletes":[]}]}})")).ok());
    EXPECT_TRUE(app.call("load_local_app_state").ok());
}

TEST(LocalStoreProcesses, TwoProcessesWritingAtOnceEachCommitWholeOrGetTheBusyAnswer) {
    TestApp app;
    const auto db = app.database_path();
    const auto go = app.data_folder() / "go";
    const int rounds = 8, rows = 400;
    ChildProcess one({writer, "batch", db.string(), "p1", std::to_string(rounds), std::to_string(rows), go.string()});
    ChildProcess two({writer, "batch", db.string(), "p2", std::to_string(rounds), std::to_string(rows), go.string()});
    // The file both writers were given as their last argument is made only after both have been
    // started, so that their batches overlap.
    std::ofstream(go) << "go";
    // A busy round still has to end in exit code 0, because the writer reports it as an err line
    // that is judged below.
    ASSERT_EQ(one.finish(), 0);
    ASSERT_EQ(two.finish(), 0);

    ASSERT_EQ(integrity(db), "ok");
    for (auto [label, child] : {std::pair<std::string, ChildProcess*>{"p1", &one}, {"p2", &two}}) {
        const auto lines = child->lines();
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(rounds)) << label;
        for (int round = 0; round < rounds; ++round) {
            const std::string& line = lines[round];
            const bool ok = line == "ok " + std::to_string(round);
            if (!ok) {
                EXPECT_EQ(line, "err " + std::to_string(round) + " database is locked") << label;
            }
            // The label and round in the id single out one batch. It must have 400 rows after ok
            // and 0 after err; a count in between is a half-written batch.
            EXPECT_EQ(sqlite_cli(db, "SELECT count(*) FROM events WHERE event_id LIKE '" + label + "-" +
                                         std::to_string(round) + "-%'"),
                      ok ? std::to_string(rows) : "0")
                << label << " round " << round;
        }
    }
}

TEST(LocalStoreProcesses, WriteLockHeldElsewhereEndsInTheBusyAnswerAndChangesNothing) {
    TestApp app;
    const auto db = app.database_path();
    ASSERT_TRUE(app.call("save_local_app_changes", json_of(R"({"changes":{"rows":[{"table":"events","upserts":[{"id":"a"}],"deletes":[]}]}})")).ok());
    const auto before = database_dump(db);
    ChildProcess holder({writer, "hold", db.string(), "8"});
    // The save must not start until the other process reports its lock, or it could win the race
    // and succeed.
    holder.read_until(Clock::now() + std::chrono::seconds(20), 1);
    ASSERT_EQ(holder.lines(), std::vector<std::string>{"locked"});

    // The call mixes an upsert, a delete and a setting, so a part that slipped through would show
    // in the dump.
    const auto answer = app.call("save_local_app_changes",
                                 json_of(R"({"changes":{"rows":[{"table":"events","upserts":[{"id":"b"}],"deletes":["a"]}],"settings":{"set":{"x":1},"deletes":[]}}})"));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "database is locked");
    // The body's caller can tell "busy" from the text-free kind and SQLite's own code.
    EXPECT_EQ(answer.failure().kind, ErrorKind::busy);
    ASSERT_TRUE(answer.failure().code.has_value());
    EXPECT_EQ(answer.failure().code->source, CodeSource::sqlite);
    // SQLite's extended codes keep the primary code in the low byte: 517 & 0xff is 5, which is
    // SQLITE_BUSY.
    EXPECT_EQ(answer.failure().code->value & 0xff, SQLITE_BUSY);
    // The holder has to be gone before the dump, so that its lock cannot get in the way of reading
    // the file.
    holder.kill_now();
    holder.finish();
    EXPECT_EQ(database_dump(db), before);
    EXPECT_EQ(integrity(db), "ok");
}

}  // namespace
}  // namespace qv::testing
