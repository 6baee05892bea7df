// The command table and its argument decoding, through dispatch_invoke with JSON in and the
// reply out.
#include <gtest/gtest.h>

#include "local_store/local_records.hpp"
#include "support/test_app.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Flattens both kinds of outcome into one string, so a test can compare without asking ok() first.
// A command that succeeds where a refusal was expected shows its reply as "<ok: ...>" in the
// mismatch, which cannot be mistaken for an error text.
std::string rejection(const Outcome& o) { return o.ok() ? "<ok: " + o.value().dump() + ">" : o.error(); }

// A copy of the real table whose body for `name` answers its decoded arguments.
CommandTable echoing(const std::string& name) {
    // Default construction already brings the rows: the bare table in a later test decodes
    // arguments without any set-up. Only the one body is replaced here, so the arguments the body
    // sees have been through the normal decoding.
    CommandTable table;
    table.set_body(name, [](Invocation& call) -> Outcome {
        Json out = Json::array();
        for (const auto& a : command_table().find(call.command)->args)
            out.push_back(call.has(a.key) ? call.json(a.key) : Json("<none>"));
        return out;
    });
    return table;
}

// Runs one command against a table the test has prepared, where app.call goes through the app's
// own set-up. The request always comes from the main window.
Outcome call_with(const CommandTable& table, TestApp& app, const std::string& name, const Json& args) {
    InlineTaskRunner tasks;
    // The optional starts empty because the outcome exists only once the callback has run. The
    // callback holds it by reference, so it must not be called after this function has returned.
    std::optional<Outcome> reply;
    dispatch_invoke(table, app, tasks, CommandRequest{name, args, &app.main_window, {}},
                    [&](Outcome o) { reply.emplace(std::move(o)); });
    // Takes for granted that the reply came before dispatch_invoke returned. A runner that put the
    // work off to another thread would leave nothing here to dereference.
    return std::move(*reply);
}

}  // namespace

TEST(CommandTable, HoldsTheThirtyEightCommandsWithTheirPlaces) {
    const auto& specs = command_table().specs();
    // A command added or removed must change this number too, so the table cannot grow or shrink
    // unnoticed.
    ASSERT_EQ(specs.size(), 38u);
    std::size_t tasks = 0;
    // The total and the names below work as a pair: fourteen rows run as tasks and the list holds
    // fourteen different names, so a row outside the list that became a task would break the count
    // even though every name still passed.
    for (const auto& s : specs) tasks += s.runs == Runs::task ? 1 : 0;
    EXPECT_EQ(tasks, 14u);
    for (auto name : {"read_inrx_people", "print_start_groups", "export_hurtig_nsf", "save_downloaded_backup",
                      "megalink_exchange", "megalink_folder_monitor", "megalink_folder_status",
                      "choose_megalink_folder", "set_megalink_remember_folder", "clear_megalink_folder",
                      "export_megalink_catalog", "open_tablet_test", "download_app_update",
                      "install_downloaded_app_update"}) {
        // Has to be an ASSERT: the next line dereferences the result of find, which is null for a
        // name that is not in the table.
        ASSERT_NE(command_table().find(name), nullptr) << name;
        EXPECT_EQ(command_table().find(name)->runs, Runs::task) << name;
    }
    // The start-up load of both windows reads on a worker, so neither holds the main thread.
    EXPECT_EQ(command_table().find("load_local_app_state")->runs, Runs::worker);
}

TEST(CommandTable, NamesMatchExactly) {
    TestApp app;
    struct Case {
        std::string name;
        bool found;
    };
    // The refused names are near misses of a real one: another case, a trailing space, a missing
    // last letter. They would pass if the lookup trimmed, folded case or matched by prefix. The
    // empty name and a plugin-style name must be refused in the same way.
    const std::vector<Case> cases = {
        {"open_storskjerm", true},           {"install_downloaded_app_update", true},
        {"Open_storskjerm", false},          {"open_storskjerm ", false},
        {"open_storskjer", false},           {"", false},
        {"plugin:app|version", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = app.call(c.name);
        if (c.found) {
            // A name that is found may still answer an error, for instance because this call sends
            // no arguments. Only the "not found" text is ruled out, not failure as such.
            EXPECT_NE(rejection(reply), "Command " + c.name + " not found");
        } else {
            EXPECT_EQ(rejection(reply), "Command " + c.name + " not found");
        }
    }
}

TEST(CommandTable, ArgumentFailuresAnswerTheBridgeTexts) {
    TestApp app;
    struct Case {
        std::string command;
        Json args;
        std::string expected;
    };
    // Each text is written out whole, since the page receives it as it stands. Several cases pin a
    // rule. With no keys at all, load_tablet_staff_password names accountId, so decoding stops at
    // the first argument that fails. A null for the required `reveal` is a wrong type, not a
    // missing key. For u32, 4294967296 is one more than the largest value, and -1 is reported as
    // an invalid value while 2.5 is an invalid type.
    const std::vector<Case> cases = {
        {"save_tablet_staff_password", {{"accountId", "a"}, {"password", "p"}},
         "invalid args `loginVersion` for command `save_tablet_staff_password`: command save_tablet_staff_password "
         "missing required key loginVersion"},
        {"load_tablet_staff_password", Json::object(),
         "invalid args `accountId` for command `load_tablet_staff_password`: command load_tablet_staff_password "
         "missing required key accountId"},
        {"load_tablet_staff_password", {{"accountId", "a"}, {"loginVersion", "1"}, {"reveal", "true"}},
         "invalid args `reveal` for command `load_tablet_staff_password`: invalid type: string \"true\", expected a "
         "boolean"},
        {"load_tablet_staff_password", {{"accountId", "a"}, {"loginVersion", "1"}, {"reveal", nullptr}},
         "invalid args `reveal` for command `load_tablet_staff_password`: invalid type: null, expected a boolean"},
        {"megalink_exchange", {{"exchangeId", "x"}, {"group", 4294967296ull}},
         "invalid args `group` for command `megalink_exchange`: invalid value: integer `4294967296`, expected u32"},
        {"megalink_exchange", {{"exchangeId", "x"}, {"group", -1}},
         "invalid args `group` for command `megalink_exchange`: invalid value: integer `-1`, expected u32"},
        {"megalink_exchange", {{"exchangeId", "x"}, {"group", 2.5}},
         "invalid args `group` for command `megalink_exchange`: invalid type: floating point `2.5`, expected u32"},
        {"megalink_exchange", {{"exchangeId", "x"}, {"group", 1}, {"pausedFiles", {{"a", 1}}}},
         "invalid args `pausedFiles` for command `megalink_exchange`: invalid type: integer `1`, expected a string"},
        {"megalink_exchange", {{"exchangeId", "x"}, {"group", 1}, {"onFile", "not-a-channel"}},
         "invalid args `onFile` for command `megalink_exchange`: invalid type: string \"not-a-channel\", expected a "
         "channel reference of the calling page"},
        {"download_app_update", {{"downloadUrl", "u"}, {"sha256", "s"}, {"sizeBytes", "100"}},
         "invalid args `sizeBytes` for command `download_app_update`: invalid type: string \"100\", expected u64"},
        {"sign_pc_sync_request", {{"timestamp", -5}, {"nonce", "n"}, {"payload", "p"}},
         "invalid args `timestamp` for command `sign_pc_sync_request`: invalid value: integer `-5`, expected u64"},
        {"export_hurtig_nsf", {{"eventNumber", "1"}, {"results", Json::object()}},
         "invalid args `results` for command `export_hurtig_nsf`: invalid type: map, expected a sequence"},
        {"megalink_folder_status", Json::object(),
         "invalid args `test` for command `megalink_folder_status`: command megalink_folder_status missing required "
         "key test"},
        // Arguments that are not an object have no keys.
        {"megalink_folder_monitor", Json::array({"exchangeId"}),
         "invalid args `exchangeId` for command `megalink_folder_monitor`: command megalink_folder_monitor missing "
         "required key exchangeId"},
        {"megalink_folder_monitor", "exchangeId",
         "invalid args `exchangeId` for command `megalink_folder_monitor`: command megalink_folder_monitor missing "
         "required key exchangeId"},
        {"export_norgesfelt_xlsx", Json::object(),
         "invalid args `export` for command `export_norgesfelt_xlsx`: command export_norgesfelt_xlsx missing "
         "required key export"},
        {"save_remembered_account", {{"account", 5}},
         "invalid args `account` for command `save_remembered_account`: invalid type: integer `5`, expected struct "
         "RememberedAccount"},
    };
    for (const auto& c : cases) {
        // Several commands occur more than once in the list, so the trace needs the arguments as
        // well to point at the failing case.
        SCOPED_TRACE(c.command + " " + c.args.dump());
        EXPECT_EQ(rejection(app.call(c.command, c.args)), c.expected);
    }
}

TEST(CommandTable, AHugeWrongValueIsQuotedByAShortPrefix) {
    TestApp app;
    // Ten MiB stands for a page that sends a large text in the wrong place. Quoted whole, it would
    // make the error as large as the request.
    const std::string huge(10 * 1024 * 1024, 'a');
    const std::string a64(64, 'a');
    std::string oe32;  // 32 two-byte characters fill the 64 bytes exactly
    // Forty characters of two bytes make 80 bytes, well over the limit of 64, so this value is
    // cut. With the "x" in front, 31 of them end at byte 63 and the next would need bytes 64 and
    // 65, so the quote stops at 1 + 62 bytes.
    for (int i = 0; i < 40; ++i) oe32 += "ø";
    struct Case {
        std::string command;
        Json args;
        std::string expected;
    };
    // The last case puts the huge value deep inside a record, where a different message is built:
    // it quotes with backticks and gives the path through `rows[0]` and `table`. The same 64-byte
    // limit must hold there.
    const std::vector<Case> cases = {
        {"megalink_folder_status", {{"test", huge}},
         "invalid args `test` for command `megalink_folder_status`: invalid type: string \"" + a64 +
             "…\", expected a boolean"},
        // A cut never splits a character: "xø…" keeps 63 bytes, not half of the 32nd "ø".
        {"megalink_folder_status", {{"test", "x" + oe32}},
         "invalid args `test` for command `megalink_folder_status`: invalid type: string \"x" + oe32.substr(0, 62) +
             "…\", expected a boolean"},
        // At the limit the whole value stands.
        {"megalink_folder_status", {{"test", a64}},
         "invalid args `test` for command `megalink_folder_status`: invalid type: string \"" + a64 +
             "\", expected a boolean"},
        {"save_local_app_changes", {{"changes", {{"rows", {{{"table", huge}, {"upserts", Json::array()}, {"deletes", Json::array()}}}}}}},
         "invalid args `changes` for command `save_local_app_changes`: field `rows[0]`: field `table`: unknown variant `" + a64 +
             "…`, expected one of `athletes`, `events`, `registrations`, `drafts`, `results`"},
    };
    for (const auto& c : cases) {
        // The trace shows the start of the expected text and leaves the arguments out, because
        // dumping them would print ten MiB.
        SCOPED_TRACE(c.expected.substr(0, 120));
        const std::string answer = rejection(app.call(c.command, c.args));
        EXPECT_EQ(answer, c.expected);
    }
}

TEST(CommandTable, DecodedValuesArriveExactlyAndInDeclarationOrder) {
    TestApp app;
    struct Case {
        std::string command;
        Json args;
        Json expected;
    };
    // The numbers are the largest that fit: 18446744073709551615 is 2^64 - 1 for a u64 and
    // 4294967295 is 2^32 - 1 for a u32, and they must come back without rounding. A null for an
    // optional argument reads as absent, while an empty text stays a given value. The reply for
    // set_megalink_remember_folder has one element because its row declares no `test`, so that key
    // is ignored.
    const std::vector<Case> cases = {
        // No trimming or change of case; unknown and injected keys ignored.
        {"queue_sync_operation",
         {{"payloadJson", " {} "}, {"operation", "Upsert"}, {"entityId", "  id "}, {"entityType", "Event"},
          {"gate", "x"}, {"databasePath", "/tmp/other.db"}, {"extra", 1}},
         Json::array({"Event", "  id ", "Upsert", " {} "})},
        {"sign_pc_sync_request", {{"timestamp", 18446744073709551615ull}, {"nonce", ""}, {"payload", "ø"}},
         Json::array({18446744073709551615ull, "", "ø"})},
        {"megalink_exchange", {{"exchangeId", "x"}, {"group", 4294967295ull}},
         Json::array({"x", 4294967295ull, "<none>", "<none>", "<none>", "<none>"})},
        {"megalink_exchange",
         {{"exchangeId", "x"}, {"group", 0}, {"content", nullptr}, {"onFile", nullptr}, {"knownFiles", {{"a", "b"}}}},
         Json::array({"x", 0, "<none>", "<none>", "<none>", Json{{"a", "b"}}})},
        {"set_megalink_remember_folder", {{"test", true}, {"remember", false}}, Json::array({false})},
        {"export_hurtig_nsf", {{"eventNumber", "12"}, {"results", Json::array({1, "a", nullptr})}},
         Json::array({"12", Json::array({1, "a", nullptr})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Each case gets a fresh table in which only the command under test echoes.
        auto reply = call_with(echoing(c.command), app, c.command, c.args);
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(reply.value(), c.expected);
    }
}

TEST(CommandTable, BodiesNotBuiltYetAnswerTheirTextAfterDecoding) {
    TestApp app;
    // No body is set on this table, so a command that decodes has only the placeholder text to
    // answer.
    CommandTable bare;
    EXPECT_EQ(rejection(call_with(bare, app, "open_tablet_test", Json::object())), not_available_text);
    // The required arguments must be valid here. If `group` were missing, the decoding error would
    // come first and the placeholder would never be reached.
    EXPECT_EQ(rejection(call_with(bare, app, "megalink_exchange", {{"exchangeId", "x"}, {"group", 3}})),
              not_available_text);
}

TEST(CommandTable, InjectedParametersCannotBeSentByThePage) {
    TestApp app;
    const auto path = app.database_path().string();
    // Three shapes of request: nothing sent, keys that look like the injected ones but carry other
    // values, and arguments that are not an object. The command must answer the app's own path to
    // all three, and the last is no error because the row asks the page for nothing.
    for (const Json& args : {Json::object(), Json{{"databasePath", "/tmp/other.db"}, {"app", 1}, {"window", "storskjerm"}},
                             Json("not an object")}) {
        auto reply = app.call("local_database_path", args);
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(reply.value(), path);
    }
    // Shows that the path sent by the page was not opened or created either. The check needs that
    // file to be absent before the test starts.
    EXPECT_FALSE(std::filesystem::exists("/tmp/other.db"));
}

TEST(CommandTable, StoreCommandsAnswerTheSameFromEitherWindow) {
    TestApp app;
    // The third argument of call chooses the window the request comes from; everything else is
    // equal on both sides.
    EXPECT_EQ(app.call("local_database_path", Json::object(), &app.big_screen).value(),
              app.call("local_database_path", Json::object(), &app.main_window).value());
}

TEST(CommandTable, ABodyThatThrowsAnswersItsTextWithTheCommandsSentence) {
    TestApp app;
    CommandTable table;
    // The two commands differ in one respect. The row of download_app_update has a sentence that
    // goes in front of the exception's text, giving "Kunne ikke åpne nedlastingen: boom", while
    // read_inrx_people has none and answers a bare "boom".
    for (auto name : {"download_app_update", "read_inrx_people"}) {
        table.set_body(name, [](Invocation&) -> Outcome { throw std::runtime_error("boom"); });
    }
    EXPECT_EQ(rejection(call_with(table, app, "download_app_update",
                                  {{"downloadUrl", "u"}, {"sha256", "s"}, {"sizeBytes", 1}})),
              "Kunne ikke åpne nedlastingen: boom");
    EXPECT_EQ(rejection(call_with(table, app, "read_inrx_people", Json::object())), "boom");
}

TEST(CommandTable, BodiesReadArgumentsByTheirKeyAsTheRowDeclaresThem) {
    TestApp app;
    struct Case {
        std::string name;
        // Runs inside the command's body, so a read that fails ends the command as it would in a
        // real body.
        std::function<Json(Invocation&)> read;
        std::string expected;  // the value's JSON, or the error the read ends the command with
    };
    // One request serves all the cases. It gives the two required arguments and `knownFiles`, and
    // leaves `content`, `pausedFiles` and `onFile` out to test absent optionals.
    const Json args = {{"exchangeId", "x"}, {"group", 7}, {"knownFiles", {{"a.txt", "1"}}}};
    // The first six reads succeed; the last four are mistakes in a body, not in the request, so
    // the decoding passes and the read itself must fail. Keys are compared exactly: `exchangeID`
    // is not `exchangeId`. An absent text map reads as empty, but an absent channel needs has()
    // first.
    const std::vector<Case> cases = {
        {"a text by its key", [](Invocation& c) { return Json(c.text("exchangeId")); }, R"("x")"},
        {"a number by its key", [](Invocation& c) { return Json(c.u32("group")); }, "7"},
        {"an absent optional text", [](Invocation& c) { return Json(c.optional_text("content").has_value()); }, "false"},
        {"a text map", [](Invocation& c) { return Json(c.text_map("knownFiles")); }, R"({"a.txt":"1"})"},
        {"an absent optional map reads empty", [](Invocation& c) { return Json(c.text_map("pausedFiles")); }, "{}"},
        {"has() of a given and an absent optional",
         [](Invocation& c) { return Json::array({c.has("knownFiles"), c.has("onFile")}); }, "[true,false]"},
        {"a key the row does not declare", [](Invocation& c) { return Json(c.text("exchangeID")); },
         "command `megalink_exchange` has no argument `exchangeID`"},
        {"a key read as another kind", [](Invocation& c) { return Json(c.text("group")); },
         "argument `group` of command `megalink_exchange` is read as another kind than its row declares"},
        {"an absent optional read without has()", [](Invocation& c) { return Json(c.channel("onFile") != nullptr); },
         "optional argument `onFile` of command `megalink_exchange` is read without checking has()"},
        {"a state the row does not inject", [](Invocation& c) { return Json(c.database_path().string()); },
         "command `megalink_exchange` is not handed the database path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandTable table;
        // The body refers to the loop's case instead of copying it. That holds because the table
        // is made and used within the same turn of the loop.
        table.set_body("megalink_exchange", [&](Invocation& call) -> Outcome { return c.read(call); });
        const auto reply = call_with(table, app, "megalink_exchange", args);
        EXPECT_EQ(reply.ok() ? reply.value().dump() : reply.error(), c.expected);
    }
}

TEST(CommandTable, ARecordArrivesAsTheTypeItsDecoderWasRegisteredWith) {
    TestApp app;
    // A type local to the test shows that the table takes any C++ type for a record name; the name
    // and the type are tied together only by the registration below.
    struct Account {
        std::string name;
    };
    CommandTable table;
    table.set_record_decoder<Account>("RememberedAccount", [](const Json& value) -> Result<Account> {
        // The decoder gives only its own reason. The dispatch puts the "invalid args" sentence
        // with the argument and the command in front, as the third call below expects.
        if (!value.is_object() || !value.contains("name")) return error("missing field `name`");
        return Account{value["name"].get<std::string>()};
    });
    table.set_body("save_remembered_account", [](Invocation& call) -> Outcome {
        // A null account arrives as absent and does not reach the decoder, which would have
        // refused it with "missing field `name`". The body must therefore ask has() before it
        // reads the record.
        if (!call.has("account")) return Json("none");
        return Json(call.record<Account>("account").name);
    });
    EXPECT_EQ(call_with(table, app, "save_remembered_account", {{"account", {{"name", "Kari"}}}}).value(), "Kari");
    EXPECT_EQ(call_with(table, app, "save_remembered_account", {{"account", nullptr}}).value(), "none");
    EXPECT_EQ(rejection(call_with(table, app, "save_remembered_account", {{"account", Json::object()}})),
              "invalid args `account` for command `save_remembered_account`: missing field `name`");

    // A body that reads the record as another type ends with an error instead of a wrong value.
    table.set_body("save_remembered_account", [](Invocation& call) -> Outcome {
        // The decoder has made an Account, so asking for a Json must be caught when the record is
        // read. Setting the body again replaces the earlier one, while the decoder stays
        // registered.
        return Json(call.record<Json>("account").dump());
    });
    EXPECT_EQ(rejection(call_with(table, app, "save_remembered_account", {{"account", {{"name", "Kari"}}}})),
              "record `account` of command `save_remembered_account` was not decoded as the type the body reads");
}

TEST(CommandTable, ARecordDecoderTakesWhatItKeepsOutOfTheRequestAndNothingKeepsASecondCopy) {
    TestApp app;
    struct Account {
        std::string name;
        Json lists;
    };
    CommandTable table;
    // A decoder of the request's own JSON moves its parts into the record (a write's large list
    // is not copied); the argument's JSON is then not kept beside the record.
    table.set_record_decoder<Account>("RememberedAccount", [](Json&& value) -> Result<Account> {
        // The checks come before anything is moved, so a refused value has not been taken apart.
        if (!value.is_object() || !value.contains("name")) return error("missing field `name`");
        // get_ref gives access to the string inside the JSON, so the move takes its buffer; get
        // would have made a copy. The two moves take different members, so neither disturbs the
        // other.
        return Account{std::move(value["name"].get_ref<std::string&>()), std::move(value["lists"])};
    });
    table.set_body("save_remembered_account", [](Invocation& call) -> Outcome {
        const auto& account = call.record<Account>("account");
        // The third element asks for the raw JSON of the same argument, and null is the expected
        // answer. A list here would mean that the request's value lives on beside the record.
        return Json::array({account.name, account.lists, call.json("account")});
    });
    // Nested arrays, an object and non-ASCII text make sure the moved part arrives whole, not just
    // its outer level.
    const Json lists = Json::array({Json::array({"Åse", "Ola"}), Json{{"ø", 1}}});
    const auto reply = call_with(table, app, "save_remembered_account", {{"account", {{"name", "Kari"}, {"lists", lists}}}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value(), Json::array({"Kari", lists, nullptr}));
}

TEST(CommandTable, StartUpRefusesARecordRowWithoutItsDecoder) {
    // The installed table must pass the whole check. The streamed error() is evaluated only when
    // the expectation fails, so it is not called on an ok result.
    EXPECT_TRUE(command_table().check_record_decoders().ok()) << command_table().check_record_decoders().error();
    for (const auto& spec : command_table().specs()) {
        for (const auto& arg : spec.args) {
            // Repeats the start-up check row by row, so a missing decoder is reported with the
            // command that needs it.
            if (arg.kind == ArgKind::record) {
                EXPECT_NE(command_table().record_type(arg.record_name), nullptr) << spec.name;
            }
        }
    }

    // Has the rows but no decoders, which is the state the start-up check must refuse.
    CommandTable bare;
    const auto refused = bare.check_record_decoders();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "command `save_local_app_state` takes the record `LocalAppState` (argument `state`), but no decoder of it "
              "is installed");
    // A decoder registered for the wrong type would pass the null checks above, so one record's
    // type is compared as well.
    EXPECT_EQ(*command_table().record_type("LocalAppState"), typeid(LocalAppState));
}
