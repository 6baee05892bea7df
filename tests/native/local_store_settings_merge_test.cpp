// Settings and PC-sync merges that keep the stored text of unchanged members: the row read
// back with the sqlite3 tool is byte for byte the one a merge reading the whole row into a
// tree writes, for rows in the written form and any other; and the written form is
// recognized exactly when the writer gives the same text back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "local_store/save_changes.hpp"
#include "local_store/written_members.hpp"
#include "local_store_test_support.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

// Whether the writer writes what text reads as back to the same bytes.
bool writer_gives_back(const std::string& text) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return false;
    // Writing can fail as well as parsing. A text the writer refuses cannot be one it produced, so
    // that counts as false too.
    auto written = canonical_json(*parsed);
    return written && *written == text;
}

// Expects a text in the written form. A failed ASSERT leaves only this helper, so the calling test
// goes on with its next case.
void expect_members_match(const std::string& text) {
    const auto members = written_object_members(text);
    ASSERT_TRUE(members) << text;
    const Json parsed = json_of(text);
    ASSERT_EQ(members->size(), parsed.size()) << text;
    std::size_t i = 0;
    // The two sequences are walked in step, so the members must come in the order in which the
    // parsed object gives its names, not merely be the same set.
    for (auto it = parsed.begin(); it != parsed.end(); ++it, ++i) {
        // The name is compared in its unescaped form, while the value is compared as the raw text
        // the writer would produce for it.
        EXPECT_EQ((*members)[i].name, it.key()) << text;
        EXPECT_EQ((*members)[i].value, canonical_json(it.value()).value()) << text;
    }
}

// Many of the false rows are valid JSON with another spelling. For instance 1e2 reads as the
// floating point number 100, which is written 100.0, so the text does not come back unchanged.
TEST(WrittenMembers, TheWrittenFormIsRecognizedExactlyWhenTheWriterGivesTheTextBack) {
    struct Case {
        std::string text;
        bool written_form;
    };
    // The outer object takes one level, so max_json_depth - 1 arrays inside it reach the limit
    // exactly and one more array goes past it.
    const std::string deep_ok = "{\"d\":" + std::string(max_json_depth - 1, '[') + std::string(max_json_depth - 1, ']') + "}";
    const std::string too_deep = "{\"d\":" + std::string(max_json_depth, '[') + std::string(max_json_depth, ']') + "}";
    const Case cases[] = {
        {"{}", true},
        {R"({"a":1,"b":[true,false,null],"c":{"d":"e"},"e":{},"f":[]})", true},
        {R"({"b":1,"a":2})", false},                      // out of order
        {R"({"a":1,"a":2})", false},                      // repeated
        {R"({"a":{"y":1,"x":2}})", false},                // out of order inside
        {R"({ "a":1})", false},
        {R"({"a":1} )", false},
        {"{\"a\":[1,\n2]}", false},
        {"[1]", false},
        {R"("text")", false},
        {R"({"a":-5,"b":0,"c":18446744073709551615,"d":-9223372036854775808})", true},
        {R"({"a":-0})", false},
        {R"({"a":18446744073709551616})", false},         // read as a floating point number
        {R"({"a":-9223372036854775809})", false},
        {R"({"a":1.5,"b":100.0,"c":-0.25,"d":1e+20,"e":1.2345678901234566e-07})", true},
        {R"({"a":1e2})", false},
        {R"({"a":1.50})", false},
        {R"({"a":1E+20})", false},
        {R"({"a":"\"\\\b\f\n\r\t\u0001\u001f"})", true},
        {R"({"a":"\/"})", false},
        {R"({"a":"\u0041"})", false},
        {R"({"a":"\u000a"})", false},                     // written as \n
        {R"({"a":"\u001F"})", false},                     // upper-case hex
        {R"({"a":"\u007f"})", false},                     // written as the byte itself
        {"{\"a\":\"\x7f\"}", true},
        {R"({"a":"\u00e9"})", false},
        {"{\"a\":\"Bl\xC3\xA5" "b\xC3\xA6r \xE2\x82\xAC \xF0\x9F\x8E\xAF\"}", true},
        {"{\"a\":\"\xC3\"}", false},                       // cut UTF-8
        {"{\"a\":\"\xED\xA0\x80\"}", false},               // a surrogate
        {R"({"a\"b.c[0]":1,"a\\":2,"a\u0001":0})", false},  // ordered by the names' bytes once unescaped
        {R"({"a\u0001":0,"a\"b.c[0]":1,"a\\":2})", true},
        {"{\"\xC3\xA5\":1,\"z\":2}", false},               // byte order: z < å
        {"{\"z\":2,\"\xC3\xA5\":1}", true},
        {deep_ok, true},
        {too_deep, false},
        {R"({"a":1,})", false},
        {R"({"a":tru})", false},
        {R"({"a":1)", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written_object_members(c.text).has_value(), c.written_form) << c.text;
        // Asks the writer itself, so a wrong flag in the table is reported as such and not blamed
        // on the recognizer.
        EXPECT_EQ(writer_gives_back(c.text), c.written_form) << "the table is wrong for " << c.text;
        // The member check asserts that the text is recognized, so it only makes sense for rows in
        // the written form.
        if (c.written_form) expect_members_match(c.text);
    }
}

// Random values as the writer writes them are all recognized, member by member.
TEST(WrittenMembers, EveryWrittenObjectIsRecognized) {
    // The fixed seed builds the same 300 objects on each run with the same library, so a failure
    // can be repeated.
    std::mt19937 random(2024);
    // The names include the empty one, a control character, a quote, and bytes above and below the
    // letters, so that escaping and byte order are both put to work.
    const std::vector<std::string> names = {"a", "b", "pcSync", "a\"b.c[0]", "\xC3\xA5", "x\ny", "", "\x01", "Z"};
    const std::vector<std::string> texts = {"", "tekst", "\"", "\\", "\t\x02", "\xE2\x82\xAC", "/", "\x7f"};
    // A std::function is used because the lambda has to call itself for nested values.
    std::function<Json(int)> value = [&](int depth) -> Json {
        // Past depth 3 only cases 0 to 4 can be drawn. These are plain values, so the nesting
        // ends.
        switch (random() % (depth > 3 ? 5 : 7)) {
        case 0: return nullptr;
        case 1: return random() % 2 == 0;
        // The generator gives 0 to 4294967295, so after the subtraction the integers run from
        // -2000000000 to 2294967295 and have both signs.
        case 2: return static_cast<std::int64_t>(random()) - 2'000'000'000LL;
        // A draw of 50064 gives 64 / 64.0 = 1.0, which is then scaled by a power of ten from -20
        // to 19. This brings in whole floating point numbers, fractions and exponents of both
        // signs.
        case 3: return static_cast<double>(static_cast<int>(random() % 100000) - 50000) / 64.0 * std::pow(10.0, static_cast<int>(random() % 40) - 20);
        case 4: return texts[random() % texts.size()];
        case 5: {
            Json list = Json::array();
            for (unsigned i = random() % 4; i > 0; --i) list.push_back(value(depth + 1));
            return list;
        }
        default: {
            Json object = Json::object();
            // A name drawn twice overwrites its earlier value, so an object can end up with fewer
            // members than were drawn.
            for (unsigned i = random() % 5; i > 0; --i) object[names[random() % names.size()]] = value(depth + 1);
            return object;
        }
        }
    };
    for (int round = 0; round < 300; ++round) {
        Json object = Json::object();
        for (unsigned i = random() % 6; i > 0; --i) object[names[random() % names.size()]] = value(1);
        const std::string text = canonical_json(object).value();
        expect_members_match(text);
    }
}

// Builds one group of changes: an object text with the members to set, and the names to delete.
LocalFieldChanges fields(const char* set, std::vector<std::string> deletes = {}) {
    return LocalFieldChanges{json_of(set), std::move(deletes)};
}

// Makes an SQL text literal by doubling each single quote, so a'b becomes 'a''b'. Double quotes
// and backslashes need no change in SQL.
std::string sql_text(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string stored_row(const std::filesystem::path& database) {
    return sqlite_cli(database, "SELECT ifnull((SELECT setting_value FROM application_settings "
                                "WHERE setting_key = 'local_app_state'), '<none>')");
}

TEST(LocalStoreSettingsMerge, TheStoredRowIsTheOneAWholeReadWrites) {
    // A row in the written form, with what a club's settings hold: numbers of both kinds,
    // Norwegian text, escapes, a name that needs quoting, and the PC-sync baseline.
    const std::string written =
        canonical_json(json_of(R"({"activeEventId":"ev-1","eventCount":3,"ratio":0.125,"name":"Skytterlag på Bø",
            "a\"b.c[0]":{"q":[1,"\n"]},"teams":[],"nsfAthletes":[{"id":"1","firstName":"Åse"}],
            "pcSync":{"workspace":"w","peer":"p","baseline":{"rev":2,"old":1,"k\\\"":{"x":1.5}}}})"))
            .value();
    // It has a pcSync object but no baseline inside it. The merge may create the missing baseline,
    // whereas a missing pcSync is refused.
    const std::string no_baseline = R"({"keep":1,"pcSync":{"workspace":"w"}})";
    // A baseline value already lies inside three objects: the settings, pcSync and the baseline.
    // Adding max_json_depth - 3 arrays therefore reaches the limit, and the next line goes one
    // level past it.
    const std::string deep_value = std::string(max_json_depth - 3, '[') + std::string(max_json_depth - 3, ']');
    const std::string too_deep_value = std::string(max_json_depth - 2, '[') + std::string(max_json_depth - 2, ']');

    // The flag written_form describes the stored row and not the outcome, so it is true for
    // refused cases as well when their row has that form.
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // nothing: no row
        LocalAppChanges changes;
        bool written_form;    // the stored row is reused member by member
        std::string refusal;  // empty: the merge is written
    };
    const auto settings = [](LocalFieldChanges f) { return LocalAppChanges{{}, std::move(f), std::nullopt}; };
    // Parameters are the pcSync fields, the baseline and then optional settings, while the struct
    // takes settings before sync. The merge also applies settings first: a pcSync set in the same
    // call is the one the sync changes build on, and one deleted in the same call leads to a
    // refusal.
    const auto sync = [](LocalFieldChanges f, LocalFieldChanges b, std::optional<LocalFieldChanges> s = std::nullopt) {
        return LocalAppChanges{{}, std::move(s), LocalSyncChanges{std::move(f), std::move(b)}};
    };
    // A name that is both set and deleted keeps the set value: eventCount ends as 4, teams
    // disappears, and the unknown name absent has no effect. A stored row that is no object, or no
    // JSON, does not stop a settings change.
    const std::vector<Case> cases = {
        {"one field set", written, settings(fields(R"({"activeEventId":"ev-2"})")), true, ""},
        {"a new field sorts in", written, settings(fields(R"({"b":{"z":1,"y":[2.5]},"zz":null})")), true, ""},
        {"delete, and set wins over delete", written,
         settings(fields(R"({"eventCount":4})", {"eventCount", "teams", "absent"})), true, ""},
        {"a name needing quoting", written,
         settings(fields(R"({"a\"b.c[0]":"ny","x.y[1]'\"":2})", {"nsfAthletes"})), true, ""},
        {"no row", std::nullopt, settings(fields(R"({"a\"b.c[0]":1})")), false, ""},
        {"a row that is not an object", "[1,2]", settings(fields(R"({"x":2})")), false, ""},
        {"a row that is not JSON", "{\"x\":", settings(fields(R"({"x":2})")), false, ""},
        {"a row not in the written form", "{ \"b\":1e2, \"a\":\"\\/\\u00e9\", \"a\":-0 }",
         settings(fields(R"({"c":1})")), false, ""},
        {"a compact row out of order", R"({"b":{"d":1,"c":2},"a":1})", settings(fields(R"({"e":1})")), false, ""},
        {"PC-sync fields and baseline", written,
         sync(fields(R"({"peer":"q","since":1.25})", {"workspace"}), fields(R"({"rev":3,"new":{"b":1,"a":2}})", {"old"})),
         true, ""},
        {"PC-sync baseline made when missing", no_baseline, sync(fields("{}"), fields(R"({"rev":1})")), true, ""},
        {"a settings value at the deepest level allowed", written,
         settings(fields(("{\"d\":" + std::string(max_json_depth - 1, '[') + std::string(max_json_depth - 1, ']') + "}").c_str())),
         true, ""},
        {"pcSync set in the same call", written,
         sync(fields(R"({"peer":"n"})"), fields(R"({"a":1})"), fields(R"({"pcSync":{"workspace":"n"}})")), true, ""},
        {"PC-sync on a row not in the written form", "{\"pcSync\": {\"baseline\": {\"r\": 1}}}",
         sync(fields("{}"), fields(R"({"s":2})")), false, ""},
        {"a deep value at the deepest level allowed", written, sync(fields("{}"), fields(("{\"d\":" + deep_value + "}").c_str())),
         true, ""},
        {"no pcSync", R"({"keep":1})", sync(fields("{}"), fields("{}")), true, "PC-synkronisering mangler lokalt grunnlag."},
        {"pcSync not an object", R"({"pcSync":"w"})", sync(fields("{}"), fields("{}")), true,
         "PC-synkronisering mangler lokalt grunnlag."},
        {"pcSync deleted in the same call", written, sync(fields("{}"), fields("{}"), fields("{}", {"pcSync"})), true,
         "PC-synkronisering mangler lokalt grunnlag."},
        {"baseline not an object", R"({"pcSync":{"baseline":[1]}})", sync(fields("{}"), fields(R"({"a":1})")), true,
         "PC-synkronisering har ugyldig grunnlag."},
        {"baseline made not an object by the fields", written, sync(fields(R"({"baseline":7})"), fields("{}")), true,
         "PC-synkronisering har ugyldig grunnlag."},
        {"a value nested too deep", written, sync(fields("{}"), fields(("{\"d\":" + too_deep_value + "}").c_str())), true,
         too_deep_text()},
    };
    for (const auto& c : cases) {
        // Each case gets its own database, so the row found afterwards stems from this case alone.
        TestApp app;
        const auto database = app.database_path();
        // When a case has no stored text, the row is left out altogether and not inserted empty.
        if (c.stored)
            sqlite_cli(database, "INSERT INTO application_settings (setting_key, setting_value) VALUES "
                                 "('local_app_state', " + sql_text(*c.stored) + ")");
        // Confirms that the case exercises the reading it was meant for. Otherwise a small slip in
        // a stored text would move it to the other one unnoticed.
        EXPECT_EQ(c.stored && written_object_members(*c.stored).has_value(), c.written_form) << c.name;
        // This is the expected result: the same merge, told to read the whole row into a tree. It
        // works on the text alone and does not touch the database.
        const auto whole = merged_settings_text(c.stored, c.changes, SettingsReading::whole);

        // Calls the store function directly, without the command table, so the changes arrive
        // exactly as the case built them.
        const Status written_now = write_local_app_changes(database, c.changes);
        if (c.refusal.empty()) {
            ASSERT_TRUE(whole.ok()) << c.name << ": " << whole.error();
            ASSERT_TRUE(written_now.ok()) << c.name << ": " << written_now.error();
            // A comparison of bytes, not of parsed values: a different member order or number
            // spelling in the reused parts would fail.
            EXPECT_EQ(stored_row(database), *whole) << c.name;
        } else {
            ASSERT_FALSE(whole.ok()) << c.name;
            // Both ways of reading must refuse with the same text, so a caller cannot tell which
            // one was used.
            EXPECT_EQ(whole.error(), c.refusal) << c.name;
            ASSERT_FALSE(written_now.ok()) << c.name;
            EXPECT_EQ(written_now.error(), c.refusal) << c.name;
            // A refused merge leaves the old row in place, or still no row if there was none.
            EXPECT_EQ(stored_row(database), c.stored.value_or("<none>")) << c.name;
        }
    }
}

}  // namespace
}  // namespace qv::testing
