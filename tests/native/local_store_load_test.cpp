// Whole-state load: the reply's shape, the display order from the stored order lists, the
// settings row, unreadable rows, rows written by other means, and the natural order kept by
// updates.
#include <gtest/gtest.h>

#include <fstream>
#include <iomanip>
#include <sstream>

#include "local_store_test_support.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

// Throws instead of asserting, because the ASSERT macros cannot be used in a function that returns
// a value.
Json load(TestApp& app) {
    auto reply = app.call("load_local_app_state");
    if (!reply) throw std::runtime_error(reply.error());
    return reply.value();
}

// Joins the keys with commas so a whole order compares as one text. A record without the member
// shows as "?", but the records must be objects and a member that is present must be text, or
// value throws.
std::string ids_of(const Json& list, const char* member = "id") {
    std::string out;
    for (const auto& row : list) out += (out.empty() ? "" : ",") + row.value(member, std::string("?"));
    return out;
}

// The load's answer as the command table gives it to the bridge, before any re-reading.
// The list of events as the answer's text holds it, written as the page receives it.
std::string events_text(const std::string& answer) {
    // Cuts the list out by the names around it, so it relies on registrations coming directly
    // after events in the reply. Parsing the answer instead would lose the white space and escapes
    // that the tests compare.
    const std::string from = "\"events\":", to = ",\"registrations\":";
    const auto start = answer.find(from);
    const auto end = answer.find(to);
    // Returned as text, so the comparison in the test fails and prints the whole answer.
    if (start == std::string::npos || end == std::string::npos) return "no events list in " + answer;
    return answer.substr(start + from.size(), end - start - from.size());
}

// Keeps a failed load as an Outcome for the caller to examine, unlike load, which throws. The
// callback writes to a local through a reference, so the answer has to arrive before
// dispatch_invoke returns; the optional tells no answer from a failed one.
Outcome load_outcome(TestApp& app) {
    InlineTaskRunner tasks;
    std::optional<Outcome> reply;
    dispatch_invoke(command_table(), app, tasks, CommandRequest{"load_local_app_state", Json::object(), &app.main_window, {}},
                    [&](Outcome outcome) { reply.emplace(std::move(outcome)); });
    if (!reply) throw std::runtime_error("no reply");
    return std::move(*reply);
}

// An SQL expression for exactly these bytes as text (NUL bytes and byte-order marks included).
std::string text_of_bytes(const std::string& bytes) {
    std::ostringstream hex;
    // The width holds for one output only, so it is set again for each byte: 0 becomes "00". Going
    // through unsigned char keeps a byte such as C3 from being sign-extended to ffffffc3.
    for (unsigned char c : bytes) hex << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(c);
    return "CAST(X'" + hex.str() + "' AS TEXT)";
}

// For example, nested(2) is "[[]]": the depth counts the arrays, the innermost one being empty.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A failed ASSERT here leaves this helper but not the calling test, which goes on and may report
// further failures.
void save_changes(TestApp& app, const std::string& changes) {
    auto reply = app.call("save_local_app_changes", json_of("{\"changes\":" + changes + "}"));
    ASSERT_TRUE(reply.ok()) << reply.error();
    ASSERT_TRUE(reply.value().is_null());
}

// Compares the full text, so a member added, renamed or moved in the reply fails here. With no
// rows and no settings row, hasData is false.
TEST(LocalStoreLoad, FreshDatabaseAnswersTheEmptyStateInItsMemberOrder) {
    TestApp app;
    EXPECT_EQ(load(app).dump(),
              R"({"hasData":false,"supportsRowChanges":true,"athletes":[],"events":[],"registrations":[],)"
              R"("drafts":[],"results":[],"settings":{}})");
}

// The keys are inserted as a, c, b, x, so natural order cannot be mistaken for alphabetical order.
TEST(LocalStoreLoad, RowsFollowTheStoredOrderListThenNaturalOrder) {
    struct Case {
        const char* order_text;  // nullptr: no order row
        const char* expected;
    };
    // In ["x","a","x"] the second x overrides the first, so a comes before x, and the unlisted c
    // and b follow in natural order. One element that is not text makes the whole list void:
    // ["b",3] does not even move b to the front.
    const Case cases[] = {
        {nullptr, "a,c,b,x,?"},
        {R"(["b","a"])", "b,a,c,x,?"},
        {R"(["x","a","x"])", "a,x,c,b,?"},  // a repeated key takes its last position
        {R"(["q","b"])", "b,a,c,x,?"},      // unknown keys are ignored
        {"[1,2]", "a,c,b,x,?"},             // not texts: ignored without error
        {R"(["b",3])", "a,c,b,x,?"},
        {"not json", "a,c,b,x,?"},
        {R"({"b":0})", "a,c,b,x,?"},
    };
    for (const auto& c : cases) {
        TestApp app;
        save_changes(app, R"({"rows":[{"table":"events","upserts":[{"id":"a"},{"id":"c"},{"id":"b"},{"id":"x"}],"deletes":[]}]})");
        // A stored row whose record has no key of its own sorts with the unlisted rows.
        sqlite_cli(app.database_path(), "INSERT INTO events (event_id, data_json) VALUES ('k', '{\"name\":\"keyless\"}')");
        if (c.order_text) {
            sqlite_cli(app.database_path(), "INSERT INTO application_settings (setting_key, setting_value) VALUES "
                                            "('local_app_order:events', '" + std::string(c.order_text) + "')");
        }
        EXPECT_EQ(ids_of(load(app)["events"]), c.expected) << (c.order_text ? c.order_text : "no order");
    }
}

// The presence of a settings row is enough for hasData, even when its text cannot be read; without
// one, a single event row does it. Unreadable settings load as {} and do not fail the load, unlike
// unreadable records. Valid JSON that is no object, such as [1,2], is passed on.
TEST(LocalStoreLoad, SettingsRowDecidesHasDataAndSettings) {
    struct Case {
        const char* settings_text;  // nullptr: no row
        bool with_event;
        bool has_data;
        const char* settings;
    };
    // One level past the limit. The case table keeps a pointer into this string, so it must
    // outlive the loop.
    const std::string too_deep = nested(max_json_depth + 1);
    const Case cases[] = {
        {nullptr, true, true, "{}"},
        {"not json", false, true, "{}"},
        {"[1,2]", false, true, "[1,2]"},
        {R"({"activeEventId":"e1"})", false, true, R"({"activeEventId":"e1"})"},
        {R"({"z":1,"a":{"d":2,"c":1}})", false, true, R"({"a":{"c":1,"d":2},"z":1})"},
        {"\xEF\xBB\xBF{\"a\":1}", false, true, "{}"},
        {too_deep.c_str(), false, true, "{}"},
    };
    for (const auto& c : cases) {
        TestApp app;
        if (c.with_event) save_changes(app, R"({"rows":[{"table":"events","upserts":[{"id":"e1"}],"deletes":[]}]})");
        if (c.settings_text) {
            sqlite_cli(app.database_path(), "INSERT INTO application_settings (setting_key, setting_value) VALUES "
                                            "('local_app_state', '" + std::string(c.settings_text) + "')");
        }
        const Json loaded = load(app);
        EXPECT_EQ(loaded["hasData"].get<bool>(), c.has_data) << c.settings_text;
        EXPECT_EQ(loaded["settings"].dump(), c.settings);
        EXPECT_TRUE(loaded["supportsRowChanges"].get<bool>());
    }
}

// The expected text comes from parse_json on the same input, so the test does not depend on the
// reader's wording, yet fails if the load adds a table or key to it.
TEST(LocalStoreLoad, UnreadableRowFailsWithTheJsonReadersMessageAlone) {
    TestApp app;
    sqlite_cli(app.database_path(), "INSERT INTO results (result_id, event_id, data_json) VALUES ('r1', 'e1', '{')");
    const auto reply = app.call("load_local_app_state");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), parse_json("{").error());
}

// The two bad rows are broken in different ways, so the message tells which one was reported. The
// row in events has to win although it is the 2500th there and the one in results is the first.
TEST(LocalStoreLoad, FirstUnreadableRowInTableOrderDecidesTheAnswerInLargeTables) {
    TestApp app;
    const auto db = app.database_path();
    // Thousands of rows, so they are parsed in several pieces; the bad ones sit late in
    // events and early in results.
    sqlite_cli(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                   "INSERT INTO events (event_id, data_json) SELECT 'e' || i, "
                   "CASE WHEN i = 2500 THEN '{\"a\":' ELSE json_object('id', 'e' || i) END FROM n");
    sqlite_cli(db, "INSERT INTO results (result_id, event_id, data_json) VALUES ('r1', 'e1', '[')");
    EXPECT_EQ(app.call("load_local_app_state").error(), parse_json("{\"a\":").error());

    // Repairs the one bad event in place. An update leaves the rows' natural order as it was,
    // which the checks on the first and last event below rely on; the error left is the one in
    // results.
    sqlite_cli(db, "UPDATE events SET data_json = json_object('id', event_id)");
    EXPECT_EQ(app.call("load_local_app_state").error(), parse_json("[").error());

    sqlite_cli(db, "DELETE FROM results");
    const Json loaded = app.call("load_local_app_state").value();
    // The size and both ends together show that no rows were lost and that e1 to e3000 kept their
    // order.
    ASSERT_EQ(loaded["events"].size(), 3000u);
    EXPECT_EQ(loaded["events"][0]["id"], "e1");
    EXPECT_EQ(loaded["events"][2999]["id"], "e3000");
}

TEST(LocalStoreLoad, StoredTextIsReadStrictlyAndWrittenForThePageWithSortedMembers) {
    struct Case {
        const char* name;
        std::string stored;    // the bytes of data_json, written by the sqlite3 tool
        std::string expected;  // the events list the page receives, or "error: " and the load's failure
    };
    // A marker, not a message: cases with it take their expected text from parse_json on the same
    // bytes.
    const std::string library_refuses = "error: (the JSON reader's own message)";
    const Case cases[] = {
        {"a byte-order mark before the text", "\xEF\xBB\xBF{\"id\":\"b\"}",
         "error: parse error at byte 1: a byte-order mark before the JSON text"},
        {"a NUL byte and more after the value", std::string("{\"id\":\"b\"}\0junk", 15),
         "error: parse error at byte 11: a NUL byte in the JSON text"},
        {"a NUL byte inside a string", std::string("{\"id\":\"b\0\"}", 11), library_refuses},
        {"more text after the value", "{\"id\":\"b\"} x", library_refuses},
        {"two values", "{\"id\":\"b\"}{}", library_refuses},
        {"invalid UTF-8 in a string", "{\"id\":\"\xC3\"}", library_refuses},
        {"a lone surrogate escape", "{\"id\":\"x\\ud83d\"}", library_refuses},
        {"a member named twice", "{\"id\":\"b\",\"id\":\"c\"}", "error: duplicate field `id`"},
        {"nesting one level too deep", "{\"id\":\"b\",\"n\":" + nested(max_json_depth) + "}",
 "error: " + too_deep_text()},
        {"nesting far too deep", nested(200000),
 "error: " + too_deep_text()},
        {"nesting at the limit", "{\"id\":\"b\",\"n\":" + nested(max_json_depth - 1) + "}",
         "[{\"id\":\"b\",\"n\":" + nested(max_json_depth - 1) + "}]"},
        {"members out of order at every depth", R"({"z":[{"d":1,"c":"\u00e6"}],"id":"b","a":{"y":1,"x":2}})",
         R"([{"a":{"x":2,"y":1},"id":"b","z":[{"c":"æ","d":1}]}])"},
        {"white space and escapes pass unchanged", " {\"id\" : \"b\\u00e6\\ud83d\\ude00\", \"n\":1E3}\n",
         "[ {\"id\" : \"b\\u00e6\\ud83d\\ude00\", \"n\":1E3}\n]"},
        {"a record that is not an object", "7", "[7]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        // The statement goes through a file because it can be huge: 200000 levels are 400000
        // bytes, or 800000 hex digits. This keeps the tool's own argument short.
        const auto statements = app.data_folder() / "row.sql";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before .read opens it.
        std::ofstream(statements) << "INSERT INTO events (event_id, data_json) VALUES ('k', " << text_of_bytes(c.stored) << ");";
        sqlite_cli(app.database_path(), ".read '" + statements.string() + "'");
        // Makes sure the bytes arrived intact before the load is judged. The cast to BLOB counts
        // bytes; length of a text counts characters and stops at the first NUL.
        ASSERT_EQ(sqlite_cli(app.database_path(), "SELECT length(CAST(data_json AS BLOB)) FROM events"),
                  std::to_string(c.stored.size()));

        const Outcome reply = load_outcome(app);
        const std::string answered = reply.ok() ? events_text(write_json(reply.value()).value()) : "error: " + reply.error();
        if (c.expected == library_refuses) {
            const auto library = parse_json(c.stored);
            // Without a refusal from the reader there would be no error text to compare with.
            ASSERT_FALSE(library.ok());
            EXPECT_EQ(answered, "error: " + library.error());
        } else {
            EXPECT_EQ(answered, c.expected);
        }
    }
}

TEST(LocalStoreLoad, OrderFollowsEachRecordsOwnKeyMember) {
    TestApp app;
    const auto db = app.database_path();
    // Key columns that differ from the records' keys, and a key written with an escape.
    sqlite_cli(db, "INSERT INTO events (event_id, data_json) VALUES ('col-1', '{\"id\":\"b\"}'), "
                   "('col-2', '{\"id\":\"a\"}'), ('col-3', '{\"id\":\"\\u0063\"}'), ('a', '{\"id\":7}')");
    sqlite_cli(db, "INSERT INTO application_settings (setting_key, setting_value) VALUES "
                   "('local_app_order:events', '[\"c\",\"a\",\"b\",\"col-1\"]')");
    const Json events = load(app)["events"];
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.dump(), R"([{"id":"c"},{"id":"a"},{"id":"b"},{"id":7}])");
}

// The members are already sorted in the stored text, inside nested objects and arrays too, so the
// load gives back the same text.
TEST(LocalStoreLoad, RecordsComeBackWithSortedMembersAtEveryDepth) {
    TestApp app;
    save_changes(app, R"({"rows":[{"table":"events","upserts":[{"z":1,"id":"e1","a":{"y":2,"b":[{"d":1,"c":2}]}}],"deletes":[]}]})");
    const std::string stored = R"({"a":{"b":[{"c":2,"d":1}],"y":2},"id":"e1","z":1})";
    EXPECT_EQ(sqlite_cli(app.database_path(), "SELECT data_json FROM events"), stored);
    EXPECT_EQ(load(app)["events"][0].dump(), stored);
}

TEST(LocalStoreLoad, UpdateKeepsPlaceAndTimestampWhileDeleteAndInsertMovesLast) {
    TestApp app;
    const auto db = app.database_path();
    save_changes(app, R"({"rows":[{"table":"drafts","upserts":[{"draftId":"a","eventId":"e"},{"draftId":"b","eventId":"e"},{"draftId":"c","eventId":"e"}],"deletes":[]}]})");
    // An old fixed time, so that a later write to updated_at would show however quickly the test
    // runs.
    sqlite_cli(db, "UPDATE drafts SET updated_at = '2001-01-01 00:00:00'");

    // Upserting an existing key changes the row in place: a stays first with n 2, and its
    // timestamp is not touched.
    save_changes(app, R"({"rows":[{"table":"drafts","upserts":[{"draftId":"a","eventId":"e","n":2}],"deletes":[]}]})");
    Json drafts = load(app)["drafts"];
    EXPECT_EQ(ids_of(drafts, "draftId"), "a,b,c");
    EXPECT_EQ(drafts[0].value("n", 0), 2);
    EXPECT_EQ(sqlite_cli(db, "SELECT updated_at FROM drafts WHERE draft_id = 'a'"), "2001-01-01 00:00:00");

    // With a also among the deletes, the old row goes first and the upsert inserts a new one, so a
    // moves from first to last and is read at index 2.
    save_changes(app, R"({"rows":[{"table":"drafts","upserts":[{"draftId":"a","eventId":"e","n":3}],"deletes":["a"]}]})");
    drafts = load(app)["drafts"];
    EXPECT_EQ(ids_of(drafts, "draftId"), "b,c,a");
    EXPECT_EQ(drafts[2].value("n", 0), 3);
}

}  // namespace
}  // namespace qv::testing
