// The NSF sync queue: inserts under the reset gate, the overview's counts, order and
// member order, and rows of the wrong storage type.
#include <gtest/gtest.h>

#include "local_store_test_support.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

// The id is derived from the entity, so "athlete" is queued as "id-athlete". The payload is a JSON
// string member, so "{}" travels as two characters of text and not as a nested object.
Json operation(const std::string& entity, const std::string& payload = "{}") {
    Json args = Json::object();
    args["entityType"] = entity;
    args["entityId"] = "id-" + entity;
    args["operation"] = "upsert";
    args["payloadJson"] = payload;
    return args;
}

TEST(LocalStoreSyncQueue, EmptyQueueAnswersZeroCountsAndNoItems) {
    TestApp app;
    // Comparing the dumped text pins the member order as well as the values, and shows that an
    // empty queue gives an empty array rather than null.
    EXPECT_EQ(app.call("get_sync_queue_overview").value().dump(), R"({"pending":0,"failed":0,"items":[]})");
}

TEST(LocalStoreSyncQueue, InsertsAreCountedAndTheTenNewestListedFirst) {
    TestApp app;
    for (int i = 1; i <= 12; ++i) ASSERT_TRUE(app.call("queue_sync_operation", operation("e" + std::to_string(i))).ok());
    const Json overview = app.call("get_sync_queue_overview").value();
    EXPECT_EQ(overview["pending"], 12);
    EXPECT_EQ(overview["failed"], 0);
    ASSERT_EQ(overview["items"].size(), 10u);
    EXPECT_EQ(overview["items"][0]["entityType"], "e12");
    // With twelve rows e1 to e12, the ten newest run from e12 down to e3. The rows e2 and e1 fall
    // outside the list but still count in pending.
    EXPECT_EQ(overview["items"][9]["entityType"], "e3");
    const Json& item = overview["items"][0];
    std::string keys;
    for (auto it = item.begin(); it != item.end(); ++it) keys += it.key() + " ";
    // The joined keys pin both the order and the exact set, so an extra member such as the payload
    // would fail here too.
    EXPECT_EQ(keys, "entityType operation status createdAt errorMessage ");
    EXPECT_EQ(item["status"], "pending");
    EXPECT_TRUE(item["errorMessage"].is_null());
    EXPECT_EQ(item["createdAt"], sqlite_cli(app.database_path(), "SELECT created_at FROM sync_queue WHERE id = 12"));
}

TEST(LocalStoreSyncQueue, PayloadIsStoredUnparsedAndDefaultsFillTheRest) {
    TestApp app;
    ASSERT_TRUE(app.call("queue_sync_operation", operation("athlete", "not json")).ok());
    // quote() turns a NULL column into the text NULL. Without it, one NULL operand would make the
    // whole || expression NULL and the tool would print an empty line.
    EXPECT_EQ(sqlite_cli(app.database_path(),
                         "SELECT entity_type || '|' || entity_id || '|' || operation || '|' || payload_json || '|' || "
                         "status || '|' || quote(synced_at) || '|' || quote(error_message) FROM sync_queue"),
              "athlete|id-athlete|upsert|not json|pending|NULL|NULL");
}

TEST(LocalStoreSyncQueue, ArgumentsAreCheckedBeforeAnythingIsWritten) {
    TestApp app;
    const std::string prefix = "invalid args `entityType` for command `queue_sync_operation`: ";
    Json missing = operation("x");
    missing.erase("entityType");
    Json number = operation("x");
    number["entityType"] = 5;
    EXPECT_EQ(app.call("queue_sync_operation", missing).error(),
              prefix + "command queue_sync_operation missing required key entityType");
    EXPECT_EQ(app.call("queue_sync_operation", number).error(), prefix + "invalid type: integer `5`, expected a string");
    EXPECT_EQ(sqlite_cli(app.database_path(), "SELECT count(*) FROM sync_queue"), "0");
}

TEST(LocalStoreSyncQueue, FailedRowsAreCountedAndWrongStorageTypesRefused) {
    TestApp app;
    const auto db = app.database_path();
    // The row is written straight into the table, because the arguments built by operation() carry
    // no status or error message.
    sqlite_cli(db, "INSERT INTO sync_queue (entity_type, entity_id, operation, payload_json, status, error_message) "
                   "VALUES ('athlete', 'a', 'upsert', '{}', 'failed', '<b>x</b>')");
    const Json overview = app.call("get_sync_queue_overview").value();
    EXPECT_EQ(overview["failed"], 1);
    EXPECT_EQ(overview["pending"], 0);
    EXPECT_EQ(overview["items"][0]["errorMessage"], "<b>x</b>");

    // SQLite keeps a blob literal as a blob even in a text column. The valid failed row is still
    // there, yet this one bad row makes the whole overview an error instead of being skipped.
    // Index 4 counts from zero and is the fifth selected column.
    sqlite_cli(db, "INSERT INTO sync_queue (entity_type, entity_id, operation, payload_json, error_message) "
                   "VALUES ('athlete', 'a', 'upsert', '{}', x'00ff')");
    EXPECT_EQ(app.call("get_sync_queue_overview").error(), "Invalid column type Blob at index: 4, name: error_message");
}

}  // namespace
}  // namespace qv::testing
