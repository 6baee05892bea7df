// Incremental saves through the command table: deletes, upserts and orders per table,
// settings and PC-sync merges, the array forms of the records, and every refusal with the
// whole call undone.
#include <gtest/gtest.h>

#include "local_store_test_support.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

const char* base_state = R"({"athletes":[],"events":[{"id":"a"},{"id":"b"},{"id":"c"}],"registrations":[],
  "drafts":[{"draftId":"d1","eventId":"a"}],"results":[],"settings":{"keep":1,"pcSync":{"workspace":"w"}}})";

// Owns a separate app and database, seeded through the whole-state save command. The constructor
// throws on a failed save because the ASSERT macros need a function they can return from, which a
// constructor is not. A given settings_text is written last, over the settings row which that save
// has just made.
struct Store {
    TestApp app;
    explicit Store(const std::string& state = base_state, const char* settings_text = nullptr) {
        auto saved = app.call("save_local_app_state", json_of("{\"state\":" + state + "}"));
        if (!saved) throw std::runtime_error(saved.error());
        if (settings_text) set_setting("local_app_state", settings_text);
    }
    // Writes past the commands, so a test can store text such as "[1]" or "{" to see how the next
    // call treats it. Both arguments are pasted between single quotes, so they must contain none
    // themselves.
    void set_setting(const std::string& key, const std::string& value) {
        sqlite_cli(app.database_path(), "INSERT OR REPLACE INTO application_settings (setting_key, setting_value) "
                                        "VALUES ('" + key + "', '" + value + "')");
    }
    std::string setting(const std::string& key) {
        return sqlite_cli(app.database_path(),
                          "SELECT ifnull((SELECT setting_value FROM application_settings WHERE setting_key = '" + key +
                              "'), '<none>')");
    }
    // Reads through the load command, so the ids come in display order, with the stored order list
    // already applied, and not in plain table order. Each event must have a text id, or get
    // throws.
    std::string event_ids() {
        std::string out;
        const Json loaded = app.call("load_local_app_state").value();
        for (const auto& e : loaded["events"])
            out += (out.empty() ? "" : ",") + e["id"].get<std::string>();
        return out;
    }
    // Takes just the inside of `changes`; tests of the outer arguments call the command directly.
    Outcome save(const std::string& changes) {
        return app.call("save_local_app_changes", json_of("{\"changes\":" + changes + "}"));
    }
};

// Each case checks two things that can drift apart: the order in which events load, and the raw
// text of the order row.
TEST(LocalStoreChanges, RowChangesApplyInOrderAndKeepTheDisplayOrderInStep) {
    struct Case {
        const char* name;
        const char* stored_order;  // nullptr: none stored
        const char* changes;
        const char* events;        // loaded event ids afterwards
        const char* order_after;   // local_app_order:events afterwards
    };
    // An order may name keys that have no row: ["c","ghost","a"] is stored whole but loads as
    // c,a,b, since ghost matches nothing and the unlisted b follows. Deletes run before upserts
    // within a table, so deleting and upserting a gives b,c,a. A delete parses and rewrites a
    // readable order even if no key leaves it, which is why ["c", "a"] loses its space; a list of
    // non-texts stays as it was.
    const Case cases[] = {
        {"upsert appends", nullptr, R"({"rows":[{"table":"events","upserts":[{"id":"n"}],"deletes":[]}]})", "a,b,c,n",
         "<none>"},
        {"order stored as given", nullptr,
         R"({"rows":[{"table":"events","upserts":[],"deletes":[],"order":["c","ghost","a"]}]})", "c,a,b",
         R"(["c","ghost","a"])"},
        {"delete prunes the stored order", R"(["a","b","c"])",
         R"({"rows":[{"table":"events","upserts":[],"deletes":["b"]}]})", "a,c", R"(["a","c"])"},
        {"unknown key rewrites the order unchanged", R"(["c", "a"])",
         R"({"rows":[{"table":"events","upserts":[],"deletes":["q"]}]})", "c,a,b", R"(["c","a"])"},
        {"unreadable order left alone", "[1]", R"({"rows":[{"table":"events","upserts":[],"deletes":["a"]}]})", "b,c",
         "[1]"},
        {"given order wins over pruning", R"(["a","b","c"])",
         R"({"rows":[{"table":"events","upserts":[],"deletes":["b"],"order":["c","b","a"]}]})", "c,a",
         R"(["c","b","a"])"},
        {"delete and upsert of one key moves it last", nullptr,
         R"({"rows":[{"table":"events","upserts":[{"id":"a","v":2}],"deletes":["a"]}]})", "b,c,a", "<none>"},
        {"a table named twice is worked twice", nullptr,
         R"({"rows":[{"table":"events","upserts":[{"id":"x"}],"deletes":[]},{"table":"events","upserts":[],"deletes":["x","a"]}]})",
         "b,c", "<none>"},
        {"array forms", nullptr, R"([[["events",[{"id":"e1"}],[],null]],null,null])", "a,b,c,e1", "<none>"},
    };
    for (const auto& c : cases) {
        // A new store per case, since the expected ids assume that just this one change set was
        // applied to the base state.
        Store store;
        if (c.stored_order) store.set_setting("local_app_order:events", c.stored_order);
        const auto reply = store.save(c.changes);
        ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
        EXPECT_TRUE(reply.value().is_null());
        EXPECT_EQ(store.event_ids(), c.events) << c.name;
        EXPECT_EQ(store.setting("local_app_order:events"), c.order_after) << c.name;
    }
}

// Two upserts of d2 in one call must end as one row, with the second record's content.
TEST(LocalStoreChanges, RepeatedUpsertKeysLetTheLastRecordWin) {
    Store store;
    ASSERT_TRUE(store.save(R"({"rows":[{"table":"drafts","upserts":[{"draftId":"d2","eventId":"a","n":1},{"draftId":"d2","eventId":"b","n":2}],"deletes":[]}]})").ok());
    // The event id is held both in its own column and inside the JSON text, so the query reads
    // both: each must come from the second record, b and n 2.
    EXPECT_EQ(sqlite_cli(store.app.database_path(), "SELECT event_id || ' ' || data_json FROM drafts WHERE draft_id = 'd2'"),
              R"(b {"draftId":"d2","eventId":"b","n":2})");
}

// Compares the stored text itself, so the cases also fix the compact writing and the sorted member
// names.
TEST(LocalStoreChanges, SettingsAndPcSyncChangesMergeIntoTheStoredObject) {
    struct Case {
        const char* name;
        const char* stored;  // local_app_state text before
        const char* changes;
        const char* after;
    };
    // Deletes apply before sets: with k at 0, deleting k and setting it to 1 leaves k at 1. Stored
    // text that is no object, or no JSON, is replaced by an object built from the set. Settings
    // merge before sync, so a pcSync set in the same call can receive a baseline. Fields merge
    // before the baseline: in the last sync case they turn the baseline 5 into {}, which then
    // takes b and becomes {"b":1}.
    const Case cases[] = {
        {"set wins over delete", R"({"k":0,"keep":1})", R"({"rows":[],"settings":{"set":{"k":1},"deletes":["k"]}})",
         R"({"k":1,"keep":1})"},
        {"delete only", R"({"k":0,"keep":1})", R"({"rows":[],"settings":{"set":{},"deletes":["k","absent"]}})",
         R"({"keep":1})"},
        {"stored value not an object", "[1]", R"({"rows":[],"settings":{"set":{"x":2},"deletes":[]}})", R"({"x":2})"},
        {"stored text not JSON", "{", R"({"rows":[],"settings":{"set":{"x":2},"deletes":[]}})", R"({"x":2})"},
        {"baseline added when missing", R"({"pcSync":{"workspace":"w"}})",
         R"({"rows":[],"sync":{"fields":{"set":{},"deletes":[]},"baseline":{"set":{"rev":3},"deletes":[]}}})",
         R"({"pcSync":{"baseline":{"rev":3},"workspace":"w"}})"},
        {"fields then baseline", R"({"pcSync":{"workspace":"w","baseline":{"rev":1,"old":true},"peer":"p"}})",
         R"({"rows":[],"sync":{"fields":{"set":{"peer":"q"},"deletes":[]},"baseline":{"set":{"rev":2},"deletes":["old"]}}})",
         R"({"pcSync":{"baseline":{"rev":2},"peer":"q","workspace":"w"}})"},
        {"pcSync set by settings in the same call", R"({"other":1})",
         R"({"rows":[],"settings":{"set":{"pcSync":{"workspace":"n"}},"deletes":[]},"sync":{"fields":{"set":{},"deletes":[]},"baseline":{"set":{"a":1},"deletes":[]}}})",
         R"({"other":1,"pcSync":{"baseline":{"a":1},"workspace":"n"}})"},
        {"baseline set through fields", R"({"pcSync":{"baseline":5}})",
         R"({"rows":[],"sync":[{"set":{"baseline":{}},"deletes":[]},[{"b":1},[]]]})",
         R"({"pcSync":{"baseline":{"b":1}}})"},
        {"no settings or sync leaves the row alone", "not json", R"({"rows":[],"settings":null,"sync":null})",
         "not json"},
    };
    for (const auto& c : cases) {
        Store store;
        // Replaces the settings row the constructor saved, so nothing of the base state's settings
        // can show up in the expected text.
        store.set_setting("local_app_state", c.stored);
        const auto reply = store.save(c.changes);
        ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
        EXPECT_EQ(store.setting("local_app_state"), c.after) << c.name;
    }
}

// Leaving out settings and sync altogether is accepted and means no change, whereas leaving out
// rows is refused.
TEST(LocalStoreChanges, EmptyChangesLeaveTheFileByteForByte) {
    Store store;
    const auto before = database_dump(store.app.database_path());
    ASSERT_TRUE(store.save(R"({"rows":[]})").ok());
    EXPECT_EQ(database_dump(store.app.database_path()), before);
}

// Every refusal leaves the file as it was, including rows changed earlier in the call.
TEST(LocalStoreChanges, RefusalsNameTheFaultAndUndoTheWholeCall) {
    // Begins the answers for arguments that do not have the right shape. Refusals that arise while
    // records are stored or settings merged carry their own Norwegian text without it.
    const std::string prefix = "invalid args `changes` for command `save_local_app_changes`: ";
    // Upserts, deletes and sets an order, all valid. Placed ahead of the faulty part, it gives the
    // call three kinds of work that must be undone.
    const std::string row_change = R"({"table":"events","upserts":[{"id":"new"}],"deletes":["a"],"order":["new"]})";
    struct Case {
        const char* stored;  // local_app_state text, or nullptr to keep the base
        // The whole argument object, not just the changes, so that a call without `changes` can be
        // a case too.
        std::string args;
        std::string answer;
    };
    // A key of the wrong type counts as missing, as with localKey 3. Sync needs an existing pcSync
    // object even when both its parts are empty; null is no better than absent. A baseline that is
    // absent would be created, but one that is there and is not an object, such as 5, is refused.
    // Shape errors name the path down to the fault, for example rows[0] and then deletes.
    const std::vector<Case> cases = {
        {nullptr, R"({"changes":{"rows":[)" + row_change + R"(,{"table":"results","upserts":[{"resultId":"r"}],"deletes":[]}]}})",
         "Lokal oppføring i results mangler Stevne-ID."},
        {nullptr, R"({"changes":{"rows":[)" + row_change + R"(,{"table":"athletes","upserts":[{"localKey":3}],"deletes":[]}]}})",
         "Lokal oppføring i athletes mangler ID."},
        {R"({"keep":1})",
         R"({"changes":{"rows":[)" + row_change + R"(],"sync":{"fields":{"set":{},"deletes":[]},"baseline":{"set":{},"deletes":[]}}}})",
         "PC-synkronisering mangler lokalt grunnlag."},
        {R"({"pcSync":null})",
         R"({"changes":{"rows":[],"settings":{"set":{"x":1},"deletes":[]},"sync":{"fields":{"set":{},"deletes":[]},"baseline":{"set":{},"deletes":[]}}}})",
         "PC-synkronisering mangler lokalt grunnlag."},
        {R"({"pcSync":{"workspace":"w","baseline":5}})",
         R"({"changes":{"rows":[)" + row_change + R"(],"sync":{"fields":{"set":{},"deletes":[]},"baseline":{"set":{},"deletes":[]}}}})",
         "PC-synkronisering har ugyldig grunnlag."},
        {nullptr, R"({})", prefix + "command save_local_app_changes missing required key changes"},
        {nullptr, R"({"changes":{"rows":[{"table":"teams","upserts":[],"deletes":[]}]}})",
         prefix + "field `rows[0]`: field `table`: unknown variant `teams`, expected one of `athletes`, `events`, "
                  "`registrations`, `drafts`, `results`"},
        {nullptr, R"({"changes":{"settings":null}})", prefix + "missing field `rows`"},
        {nullptr, R"({"changes":[[],null]})", prefix + "invalid length 2, expected struct LocalAppChanges with 3 elements"},
        {nullptr, R"({"changes":{"rows":[{"table":"events","upserts":[],"deletes":[1]}]}})",
         prefix + "field `rows[0]`: field `deletes`: invalid type: integer `1`, expected a string"},
        {nullptr, R"({"changes":{"rows":[{"table":"events","upserts":{},"deletes":[]}]}})",
         prefix + "field `rows[0]`: field `upserts`: invalid type: map, expected a sequence"},
        {nullptr, R"({"changes":{"rows":[],"settings":{"set":[],"deletes":[]}}})",
         prefix + "field `settings`: field `set`: invalid type: sequence, expected a map"},
        {nullptr, R"({"changes":{"rows":[],"sync":{"fields":{"set":{},"deletes":[]}}}})",
         prefix + "field `sync`: missing field `baseline`"},
    };
    for (const auto& c : cases) {
        Store store;
        if (c.stored) store.set_setting("local_app_state", c.stored);
        // Taken after the settings row is replaced, so a difference in the later dump can come
        // from the refused call alone.
        const auto before = database_dump(store.app.database_path());
        const auto reply = store.app.call("save_local_app_changes", json_of(c.args));
        ASSERT_FALSE(reply.ok()) << c.args;
        EXPECT_EQ(reply.error(), c.answer) << c.args;
        EXPECT_EQ(database_dump(store.app.database_path()), before) << c.args;
        EXPECT_EQ(integrity(store.app.database_path()), "ok");
    }
}

}  // namespace
}  // namespace qv::testing
