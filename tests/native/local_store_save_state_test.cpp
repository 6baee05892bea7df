// Whole-state save through the command table: the round trip, the derived columns, every
// refusal (row keys, event ids, the record decoder, the reset gate) with the file unchanged.
#include <gtest/gtest.h>

#include "local_store_test_support.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

// Athletes and events stand out of key order (nsf:9 before local:1, e2 before e1), and pcSync is a
// null member that must survive a save. Other tests use this state as a filled starting point.
const char* full_state = R"({
  "athletes":[{"localKey":"nsf:9","id":"77","nsfId":"9","firstName":"Åse","lastName":"Berg","club":"Moss"},
              {"localKey":"local:1","manual":true,"id":"123","firstName":"Ola"}],
  "events":[{"id":"e2","externalName":"Vår"},{"id":"e1"}],
  "registrations":[{"registrationId":"r1","eventId":"e1","athleteKey":"nsf:9"}],
  "drafts":[{"draftId":"d1","eventId":"e1"}],
  "results":[{"resultId":"s1","eventId":"e2","athleteKey":"local:1","score":[10,9.5]}],
  "settings":{"activeEventId":"e1","pcSync":null}
})";

// The state is pasted in as raw JSON text, so callers can send an array as easily as an object.
// The Outcome is returned unchecked; each caller asserts on it.
Outcome save_state(TestApp& app, const std::string& state_text) {
    return app.call("save_local_app_state", json_of("{\"state\":" + state_text + "}"));
}

TEST(LocalStoreSaveState, RoundTripReturnsEveryListInListOrderAndTheSettings) {
    TestApp app;
    ASSERT_TRUE(save_state(app, full_state).ok());
    const Json loaded = app.call("load_local_app_state").value();
    const Json sent = json_of(full_state);
    EXPECT_TRUE(loaded["hasData"].get<bool>());
    // Comparing dumped text makes the sequence of items and the spelling of numbers count: 10 and
    // 9.5 must come back as they were sent, not as 10.0.
    for (const char* list : {"athletes", "events", "registrations", "drafts", "results"})
        EXPECT_EQ(loaded[list].dump(), sorted_json(sent[list])->dump()) << list;
    // A null member is kept as null and not dropped.
    EXPECT_EQ(loaded["settings"].dump(), R"({"activeEventId":"e1","pcSync":null})");
    EXPECT_EQ(integrity(app.database_path()), "ok");
}

// The five athletes cover one rule each. In a1, manual true gives source local. In a3 the full set
// of texts is copied, and it is the one row with an nsfId and the one with reportable 1. In a5,
// "yes" is not the boolean true, so the source stays nsf, and the number 5 and the null name
// become empty text. The events list is empty although the other rows name e1 and e2: an event id
// must be present, but the event need not exist.
TEST(LocalStoreSaveState, DerivedColumnsAreCopiedFromEachRecord) {
    TestApp app;
    ASSERT_TRUE(save_state(app, R"({"athletes":[
        {"localKey":"a1","manual":true,"id":"123"},
        {"localKey":"a2","id":""},
        {"localKey":"a3","id":"77","nsfId":"9","firstName":"Kari","lastName":"Lie","club":"Moss"},
        {"localKey":"a4"},
        {"localKey":"a5","manual":"yes","id":5,"firstName":null}],
      "events":[],"registrations":[{"registrationId":"r1","eventId":"e1","athleteKey":"a3"},
                                   {"registrationId":"r2","eventId":"e1"}],
      "drafts":[{"draftId":"d1","eventId":"e2","athleteKey":7}],"results":[],"settings":{}})").ok());
    const auto db = app.database_path();
    // quote() prints NULL and '' differently, so this pins that a missing value is stored as empty
    // text and not as NULL. The inner ORDER BY fixes the sequence that group_concat joins.
    EXPECT_EQ(sqlite_cli(db, "SELECT group_concat(athlete_key || '|' || quote(nsf_id) || '|' || quote(shooter_id) || '|' || "
                             "quote(first_name) || '|' || quote(last_name) || '|' || quote(club) || '|' || source || '|' || "
                             "reportable, char(10)) FROM (SELECT * FROM athletes ORDER BY athlete_key)"),
              "a1|''|'123'|''|''|''|local|0\n"
              "a2|''|''|''|''|''|nsf|0\n"
              "a3|'9'|'77'|'Kari'|'Lie'|'Moss'|nsf|1\n"
              "a4|''|''|''|''|''|nsf|0\n"
              "a5|''|''|''|''|''|nsf|0");
    // r2 has no athleteKey and still gets empty text, the same result as the number 7 in the draft
    // below.
    EXPECT_EQ(sqlite_cli(db, "SELECT group_concat(registration_id || '|' || event_id || '|' || quote(athlete_key), ' ') "
                             "FROM registrations"),
              "r1|e1|'a3' r2|e1|''");
    EXPECT_EQ(sqlite_cli(db, "SELECT draft_id || '|' || event_id || '|' || quote(athlete_key) FROM drafts"), "d1|e2|''");
}

TEST(LocalStoreSaveState, EmptyListsClearTablesAndOrderListsButKeepTheQueue) {
    TestApp app;
    ASSERT_TRUE(save_state(app, full_state).ok());
    // With no upserts or deletes this call stores nothing but an order list, which the empty save
    // then has to remove.
    ASSERT_TRUE(app.call("save_local_app_changes",
                         json_of(R"({"changes":{"rows":[{"table":"events","upserts":[],"deletes":[],"order":["e1","e2"]}]}})"))
                    .ok());
    ASSERT_TRUE(app.call("queue_sync_operation", json_of(R"({"entityType":"athlete","entityId":"a","operation":"upsert","payloadJson":"{}"})")).ok());

    ASSERT_TRUE(save_state(app, R"({"athletes":[],"events":[],"registrations":[],"drafts":[],"results":[],"settings":{"a":1}})").ok());
    const auto db = app.database_path();
    // Counts cannot be negative, so a sum of 0 proves that each of the five tables is empty.
    EXPECT_EQ(sqlite_cli(db, "SELECT (SELECT count(*) FROM athletes) + (SELECT count(*) FROM events) + "
                             "(SELECT count(*) FROM registrations) + (SELECT count(*) FROM drafts) + "
                             "(SELECT count(*) FROM results)"),
              "0");
    // Listing the keys, not just counting them, shows that the events order stored above has gone
    // from this table and that the settings row remains.
    EXPECT_EQ(sqlite_cli(db, "SELECT group_concat(setting_key) FROM application_settings"), "local_app_state");
    // The queue is not part of the state, so an entry waiting there must outlive a save that
    // empties the lists.
    EXPECT_EQ(sqlite_cli(db, "SELECT count(*) FROM sync_queue"), "1");
    // The answer is compared as one text, which also fixes the order of its members. hasData is
    // true here with five empty lists.
    EXPECT_EQ(app.call("load_local_app_state").value().dump(),
              R"({"hasData":true,"supportsRowChanges":true,"athletes":[],"events":[],"registrations":[],)"
              R"("drafts":[],"results":[],"settings":{"a":1}})");
}

TEST(LocalStoreSaveState, NewListOrderReplacesAnEarlierOrderList) {
    TestApp app;
    ASSERT_TRUE(save_state(app, full_state).ok());
    // Stores e2 before e1, the opposite of what the next save sends, so a surviving old order
    // would be visible.
    ASSERT_TRUE(app.call("save_local_app_changes",
                         json_of(R"({"changes":{"rows":[{"table":"events","upserts":[],"deletes":[],"order":["e2","e1"]}]}})"))
                    .ok());
    // e3 is unknown to the earlier order and stands between the two known ids, so the result can
    // only come from the new list. The settings are an array, since a whole-state save does not
    // require an object there.
    ASSERT_TRUE(save_state(app, R"({"athletes":[],"events":[{"id":"e1"},{"id":"e3"},{"id":"e2"}],"registrations":[],
                                   "drafts":[],"results":[],"settings":[1,2]})").ok());
    const Json loaded = app.call("load_local_app_state").value();
    EXPECT_EQ(loaded["events"].dump(), R"([{"id":"e1"},{"id":"e3"},{"id":"e2"}])");
    EXPECT_EQ(loaded["settings"].dump(), "[1,2]");
}

TEST(LocalStoreSaveState, RecordDecoderAcceptsTheSixItemArrayAndIgnoresOtherMembers) {
    TestApp app;
    // In the array form the position decides the member: the second item is read as events and the
    // sixth as settings.
    ASSERT_TRUE(save_state(app, R"([[],[{"id":"e1"}],[],[],[],{"k":true}])").ok());
    EXPECT_EQ(app.call("load_local_app_state").value()["events"].dump(), R"([{"id":"e1"}])");
    // A null settings value counts as present and is stored as null, whereas a member that is left
    // out is refused, as the drafts case in the next test shows. The unknown member teams raises
    // no error.
    ASSERT_TRUE(save_state(app, R"({"athletes":[],"events":[],"registrations":[],"drafts":[],"results":[],"settings":null,"teams":{"x":1}})").ok());
    EXPECT_EQ(app.call("load_local_app_state").value()["settings"].dump(), "null");
}

// Every refused call leaves the file exactly as it was.
TEST(LocalStoreSaveState, RefusalsNameTheFaultAndChangeNothing) {
    // Faults found while decoding the argument carry this prefix. Faults found in a single row are
    // answered with the bare Norwegian text.
    const std::string prefix = "invalid args `state` for command `save_local_app_state`: ";
    struct Case {
        std::string args;  // the whole argument object
        std::string answer;
    };
    // Fills in the remaining members correctly, so that a case has one fault and the answer cannot
    // stem from another.
    const std::string empty_rest = R"("registrations":[],"drafts":[],"results":[],"settings":{})";
    // An id must be a non-empty text: the number 5 and "" are both answered as missing, with no
    // conversion. Rows in registrations and drafts also need a non-empty event id.
    const std::vector<Case> cases = {
        {R"({"state":{"athletes":[],"events":[{"id":"e1"},{"id":"e1","n":2}],)" + empty_rest + "}}",
         "Duplikat i lokal tabell events."},
        {R"({"state":{"athletes":[],"events":[{"id":5}],)" + empty_rest + "}}", "Lokal oppføring i events mangler ID."},
        {R"({"state":{"athletes":[{"localKey":""}],"events":[],)" + empty_rest + "}}",
         "Lokal oppføring i athletes mangler ID."},
        {R"({"state":{"athletes":[],"events":[],"registrations":[],"drafts":[{"draftId":"d1","eventId":""}],"results":[],"settings":{}}})",
         "Lokal oppføring i drafts mangler Stevne-ID."},
        {R"({"state":{"athletes":[],"events":[],"registrations":[{"registrationId":"r1"}],"drafts":[],"results":[],"settings":{}}})",
         "Lokal oppføring i registrations mangler Stevne-ID."},
        // A late failure undoes the earlier tables of the same call.
        {R"({"state":{"athletes":[],"events":[{"id":"new"}],"registrations":[],"drafts":[],"results":[7],"settings":{}}})",
         "Lokal oppføring i results mangler ID."},
        {R"({})", prefix + "command save_local_app_state missing required key state"},
        {R"({"state":{"athletes":[],"events":{},)" + empty_rest + "}}",
         prefix + "field `events`: invalid type: map, expected a sequence"},
        {R"({"state":{"athletes":[],"events":[],"registrations":[],"results":[],"settings":{}}})",
         prefix + "missing field `drafts`"},
        {R"({"state":[[],[],[],[],[]]})", prefix + "invalid length 5, expected struct LocalAppState with 6 elements"},
        {R"({"state":"all"})", prefix + "invalid type: string \"all\", expected struct LocalAppState"},
    };
    for (const auto& c : cases) {
        // A new app for each case keeps one case from hiding a change made by another.
        TestApp app;
        ASSERT_TRUE(save_state(app, full_state).ok());
        // The file is filled first, so the dump would reveal rows wiped before the refusal as well
        // as rows added.
        const auto before = database_dump(app.database_path());
        const auto reply = app.call("save_local_app_state", json_of(c.args));
        ASSERT_FALSE(reply.ok()) << c.args;
        EXPECT_EQ(reply.error(), c.answer) << c.args;
        EXPECT_EQ(database_dump(app.database_path()), before) << c.args;
        EXPECT_EQ(integrity(app.database_path()), "ok");
    }
}

TEST(LocalStoreSaveState, RepeatedMemberInTheSentTextIsRefusedByName) {
    TestApp app;
    // A parsed Json object holds a name once, so a repeated member can only reach the command as
    // raw page text. The second events list sits last, after settings, to show that a repeat is
    // refused and does not replace the first.
    const auto reply = app.send_page_text(
        R"({"pageId":"p1","kind":"invoke","id":3,"cmd":"save_local_app_state","args":{"state":)"
        R"({"athletes":[],"events":[],"registrations":[],"drafts":[],"results":[],"settings":{},"events":[{"id":"e9"}]}}})");
    ASSERT_TRUE(reply.has_value()) << "the request was not answered";
    ASSERT_FALSE(reply->ok());
    EXPECT_EQ(reply->error(), "invalid args `state` for command `save_local_app_state`: duplicate field `events`");
    // Neither the empty list nor the one with e9 was taken; the table is as it was at start-up.
    EXPECT_EQ(sqlite_cli(app.database_path(), "SELECT count(*) FROM events"), "0");
}

TEST(LocalStoreSaveState, ResetGateRefusesEveryWriterAndTheFileStaysUnchanged) {
    // The same state is saved without trouble in other tests, so a refusal here comes from the
    // gate and not from the argument.
    const Json args = json_of(std::string("{\"state\":") + full_state + "}");
    const Json changes = json_of(R"({"changes":{"rows":[{"table":"events","upserts":[{"id":"zz"}],"deletes":[]}]}})");
    const Json queued = json_of(R"({"entityType":"a","entityId":"b","operation":"c","payloadJson":"d"})");
    // The gate can refuse in two ways, each with its own text: a reset has started, or its lock is
    // poisoned.
    for (const bool poisoned : {false, true}) {
        TestApp app;
        // This has to be a reference: the commands consult the gate held in the app's states, and
        // changing a copy would leave them open.
        auto& gate = app.states().get<LocalResetGate>();
        if (poisoned) gate.lock.poison_for_test();
        else gate.reset_started = true;
        const std::string text = poisoned ? "Kunne ikke låse lokal database." : "Lokal nullstilling pågår.";
        const auto before = database_dump(app.database_path());
        EXPECT_EQ(app.call("save_local_app_state", args).error(), text);
        EXPECT_EQ(app.call("save_local_app_changes", changes).error(), text);
        EXPECT_EQ(app.call("queue_sync_operation", queued).error(), text);
        EXPECT_EQ(database_dump(app.database_path()), before);
        // Readers take no lock and still answer.
        EXPECT_TRUE(app.call("load_local_app_state").ok());
        EXPECT_TRUE(app.call("get_sync_queue_overview").ok());
    }
}

TEST(LocalStoreSaveState, InjectedNamesSentByThePageCannotRedirectTheWrite) {
    TestApp app;
    Json args = json_of(std::string("{\"state\":") + full_state + "}");
    // The page adds a databasePath of its own to otherwise valid arguments. The call still
    // succeeds, because the extra member is ignored and not refused.
    args["databasePath"] = (app.data_folder() / "x.db").string();
    ASSERT_TRUE(app.call("save_local_app_state", args).ok());
    // Both halves are needed: no file appeared at the path that was sent, and the two events
    // landed in the app's own database.
    EXPECT_FALSE(std::filesystem::exists(app.data_folder() / "x.db"));
    EXPECT_EQ(sqlite_cli(app.database_path(), "SELECT count(*) FROM events"), "2");
}

}  // namespace
}  // namespace qv::testing
