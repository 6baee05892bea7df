// The limits of the JSON reader and writers, and how a page message that breaks them is
// answered: nesting past the fixed depth, repeated members, text that is no JSON.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "local_store_test_support.hpp"
#include "shell/page_message.hpp"
#include "support/test_app.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// JSON text of arrays one inside the next: nested_arrays(3) is "[[[]]]". All opening brackets come
// first, so a reader meets the depth limit before it sees a single closing one.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Arrays nested depth deep, built without recursion.
Json deep_value(std::size_t depth) {
    // The root is already level one, so the loop starts at 1 and adds depth - 1 arrays:
    // deep_value(3) pushes twice. A depth of 0 gives the same single empty array as 1.
    Json root = Json::array();
    Json* inner = &root;
    for (std::size_t level = 1; level < depth; ++level) {
        inner->push_back(Json::array());
        inner = &inner->back();
    }
    return root;
}

}  // namespace

TEST(JsonLimits, ReaderRefusesDeepNestingAndRepeatedMembersNamingWhere) {
    std::string many = "{";
    // Writes k0 to k19, each with a comma after it, so the closing k3 repeats a member with
    // sixteen others in between.
    for (int i = 0; i < 20; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    many += "\"k3\":0}";
    struct Case {
        std::string text;
        std::optional<std::string> failure;  // nothing: read
        // Member names and array indexes from the root to the fault, indexes written as text. In
        // the row with `c` twice, the faulty object is the second element of b, hence "1" before
        // "c".
        std::vector<std::string> path;
    };
    // The first rows sit on both sides of the depth limit. The root has an empty path and each
    // step inward adds "0", so the first array past the limit has max_json_depth entries. 60000
    // levels give the same path as one level too many, since the reader stops at the first array
    // that breaks the limit.
    const std::vector<Case> cases = {
        {nested_arrays(max_json_depth), std::nullopt, {}},
        {nested_arrays(max_json_depth + 1), too_deep_text(), std::vector<std::string>(max_json_depth, "0")},
        {nested_arrays(60000), too_deep_text(), std::vector<std::string>(max_json_depth, "0")},
        {R"({"a":{"b":[{},{"c":1,"c":2}]}})", "duplicate field `c`", {"a", "b", "1", "c"}},
        {many, "duplicate field `k3`", {"k3"}},
        {R"({"a":1,"b":2})", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const auto reading = read_json(c.text, /*reject_duplicates=*/true);
        // Stops the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(reading.failure.has_value(), c.failure.has_value());
        if (!c.failure) continue;
        EXPECT_EQ(reading.failure->text, *c.failure);
        EXPECT_EQ(reading.failure->path, c.path);
        EXPECT_EQ(parse_json(c.text).ok(), *c.failure == too_deep_text() ? false : true)
            << "only the duplicate check is optional";
    }
    // Without the duplicate check the last of repeated members wins, in the first one's place.
    EXPECT_EQ(parse_json(R"({"a":1,"b":2,"a":3})")->dump(), R"({"a":3,"b":2})");
}

TEST(JsonLimits, AFailedReadKeepsWhatCameBeforeAndAShortReason) {
    const std::string text = R"({"pageId":"p1","id":7,"args":{"state":{"name":"x\ud83d"}},"after":1})";
    const auto reading = read_json(text, true);
    ASSERT_TRUE(reading.failure.has_value());
    EXPECT_EQ(reading.value["pageId"], "p1");
    EXPECT_EQ(reading.value["id"], 7);
    // The fault ends the reading, so a member placed after it does not get into the value, while
    // pageId and id, read earlier, remain usable for an answer.
    EXPECT_FALSE(reading.value.contains("after"));
    EXPECT_EQ(reading.failure->path, (std::vector<std::string>{"args", "state", "name"}));
    EXPECT_NE(reading.failure->text.find("last read"), std::string::npos) << reading.failure->text;
    EXPECT_EQ(reading.failure->short_text,
              "parse error at line 1, column 55: syntax error while parsing value - invalid string: surrogate "
              "U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
}

TEST(JsonLimits, WritersRefuseValuesNestedTooDeepWithoutRecursing) {
    const Json deep = deep_value(44000);  // what the page's JSON.stringify still produces
    EXPECT_EQ(check_json_depth(deep).error(), too_deep_text());
    EXPECT_EQ(write_json(deep).error(), too_deep_text());
    EXPECT_EQ(canonical_json(deep).error(), too_deep_text());
    EXPECT_EQ(sorted_json(deep).error(), too_deep_text());
    // The overload that writes into a given string must leave it as it was on failure, with no
    // half-written text.
    std::string out = "kept";
    EXPECT_FALSE(write_json(deep, out).ok());
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(channel_message("p1", 2, deep).error(), too_deep_text());
    EXPECT_EQ(event_message("p1", "e", 3, deep).error(), too_deep_text());
    // Unlike the channel and event messages, a reply returns text even when its answer is too
    // deep: the successful outcome turns into ok false under the same id, so the caller still
    // hears back.
    const Json reply = Json::parse(reply_message("p1", 4, Outcome(deep)));
    EXPECT_EQ(reply, Json::parse(R"({"pageId":"p1","kind":"reply","id":4,"ok":false,
                                    "error":"the answer could not be sent: nesting deeper than 512 levels"})"));

    // Exactly at the limit the value is still written. Put as a member of an object, the same 512
    // levels become 513 and are refused.
    const Json deepest = deep_value(max_json_depth);
    EXPECT_EQ(write_json(deepest).value(), nested_arrays(max_json_depth));
    EXPECT_EQ(canonical_json(Json{{"b", deepest}, {"a", 1}}).error(), too_deep_text()) << "the record counts as a level";
    EXPECT_TRUE(sorted_json(deepest).ok());
}

TEST(JsonLimits, PageMessagesAreAnsweredWithWhatWasWrong) {
    const std::string head = R"({"pageId":"p1","kind":"invoke","id":9,"label":"main",)";
    struct Case {
        std::string text;
        bool answered;
        std::string error;
    };
    // An answer needs a pageId and an integer id read before any fault: the last row has a valid
    // id, but behind the broken string, and gets none. Errors under args name the first step of
    // the path alone, so a repeat at changes, rows, 0, table is reported as `changes`. A command
    // name of 100 characters is cut to 64 and an ellipsis.
    const std::vector<Case> cases = {
        {R"({"pageId":"p1","kind":5,"id":9,"cmd":"local_database_path","args":{}})", true,
         "invalid request for command `local_database_path`: field `kind`: invalid type: integer `5`, expected a "
         "string"},
        {R"({"pageId":"p1","kind":"reply","id":9,"cmd":"x","args":{}})", true,
         "invalid request for command `x`: field `kind`: unknown variant `reply`, expected `invoke`"},
        {R"({"pageId":"p1","kind":"invoke","id":9,"args":{}})", true, "invalid request: missing field `cmd`"},
        {R"({"pageId":"p1","kind":"invoke","id":9,"cmd":{"a":1}})", true,
         "invalid request: field `cmd`: invalid type: map, expected a string"},
        {head + R"("cmd":"queue_sync_operation","args":{"entityType":"a","entityType":"b"}})", true,
         "invalid args `entityType` for command `queue_sync_operation`: duplicate field `entityType`"},
        {head + R"("cmd":"save_local_app_changes","args":{"changes":{"rows":[{"table":"events","table":"drafts"}]}}})",
         true, "invalid args `changes` for command `save_local_app_changes`: duplicate field `table`"},
        {head + R"("cmd":"save_local_app_state","args":{"state":)" + nested_arrays(60000) + "}}", true,
         "invalid args `state` for command `save_local_app_state`: nesting deeper than 512 levels"},
        {head + R"("cmd":"c","cmd":"d","args":{}})", true, "invalid request for command `c`: duplicate field `cmd`"},
        {head + R"("cmd":")" + std::string(100, 'n') + R"(","args":{"a":1,"a":2}})", true,
         "invalid args `a` for command `" + std::string(64, 'n') + "…`: duplicate field `a`"},
        {R"({"pageId":"p1","kind":"invoke","id":"9","cmd":"x"})", false, ""},
        {R"({"kind":"invoke","id":9,"cmd":"x"})", false, ""},
        {R"([1,2])", false, ""},
        {R"({"pageId":"p1","kind":"invoke","cmd":"x","args":{"a":"\ud83d"},"id":9})", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 120));
        const auto read = read_page_message(c.text);
        EXPECT_FALSE(read.request.ok());
        ASSERT_EQ(read.reply_to.has_value(), c.answered);
        if (!c.answered) continue;
        EXPECT_EQ(read.reply_to->page_id, "p1");
        EXPECT_EQ(read.reply_to->id, 9);
        EXPECT_EQ(read.request.error(), c.error);
    }

    const auto read = read_page_message(head + R"("cmd":"save_local_app_state","args":{"state":{"n":"x\ud83d"}}})");
    ASSERT_TRUE(read.reply_to.has_value());
    // With start position 0, rfind can match at the front alone, which makes this a prefix check.
    EXPECT_EQ(read.request.error().rfind("invalid args `state` for command `save_local_app_state`: parse error at", 0), 0u)
        << read.request.error();
    EXPECT_NE(read.request.error().find("surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"), std::string::npos);

    const auto good = read_page_message(head + R"("cmd":"load_local_app_state","args":{"a":[1]}})");
    ASSERT_TRUE(good.request.ok()) << good.request.error();
    EXPECT_EQ(good.request->command, "load_local_app_state");
    EXPECT_EQ(good.request->args, Json::parse(R"({"a":[1]})"));
}

// The window a message names is read with the message itself, before any fault, so that a
// receiver reads each message once.
TEST(JsonLimits, PageMessagesNameTheirWindowInTheSameReading) {
    struct Case {
        std::string text;
        std::string label;
        bool request_ok;
    };
    // A missing label, or one that is no text, gives an empty label and does not fail the request.
    // When reading stops at a fault, a label before it is kept and one after it is lost; of two
    // labels the first counts.
    const std::vector<Case> cases = {
        {R"({"pageId":"p1","kind":"invoke","id":9,"label":"storskjerm","cmd":"x","args":{}})", "storskjerm", true},
        {R"({"pageId":"p1","kind":"invoke","id":9,"cmd":"x","args":{},"label":"main"})", "main", true},
        {R"({"pageId":"p1","kind":"invoke","id":9,"cmd":"x","args":{}})", "", true},
        {R"({"pageId":"p1","kind":"invoke","id":9,"label":7,"cmd":"x","args":{}})", "", true},
        {R"({"pageId":"p1","kind":"invoke","id":9,"label":"main","cmd":"x","args":{"a":1,"a":2}})", "main", false},
        {R"({"pageId":"p1","kind":"invoke","id":9,"label":"main","cmd":"x","args":{"a":"\ud83d"}})", "main", false},
        {R"({"pageId":"p1","kind":"invoke","id":9,"cmd":"x","args":{"a":"\ud83d"},"label":"main"})", "", false},
        {R"({"pageId":"p1","kind":"invoke","id":9,"label":"main","label":"storskjerm","cmd":"x"})", "main", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = read_page_message(c.text);
        // In each row pageId and id stand before the fault, so even the refused messages can be
        // answered.
        ASSERT_TRUE(read.reply_to.has_value());
        EXPECT_EQ(read.label, c.label);
        EXPECT_EQ(read.request.ok(), c.request_ok);
    }
}

TEST(JsonLimits, ArgumentsNestedTooDeepAreRefusedBeforeTheyAreDecoded) {
    TestApp app;
    Json state = Json::parse(R"({"athletes":[],"events":[],"registrations":[],"drafts":[],"results":[],"settings":{}})");
    state["events"].push_back(Json{{"id", "e1"}});
    // 2000 levels break the limit whatever lies above them. The rest of the state is plain, and
    // the count below shows that the event was not stored.
    state["events"][0]["deep"] = deep_value(2000);
    Json args = Json::object();
    args["state"] = std::move(state);
    EXPECT_EQ(app.call("save_local_app_state", args).error(),
              "invalid args `state` for command `save_local_app_state`: nesting deeper than 512 levels");
    EXPECT_EQ(sqlite_cli(app.database_path(), "SELECT count(*) FROM events"), "0");
}
