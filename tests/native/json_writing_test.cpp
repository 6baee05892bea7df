// Writing answers for the page: raw JSON values (stored records passed through unchanged)
// and everything else in compact form, inside the reply envelope the page API reads.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/json.hpp"
#include "shell/page_message.hpp"

using namespace qv;

TEST(JsonWriting, RawValuesAreWrittenAsTheirTextAndTheRestCompactly) {
    Json answer = {{"hasData", true}, {"athletes", Json::array({raw_json(R"({"a":1,"b":[2,"ø"]})"), raw_json("7")})},
                   {"settings", {{"x", "tekst med \"sitat\""}}}};
    const std::string text = write_json(answer).value();
    EXPECT_EQ(text, R"({"hasData":true,"athletes":[{"a":1,"b":[2,"ø"]},7],"settings":{"x":"tekst med \"sitat\""}})");
    EXPECT_EQ(Json::parse(text)["athletes"][0]["b"][1], "ø");
}

TEST(JsonWriting, TextFromOutsideNeverBecomesARawValue) {
    // The shape nlohmann uses to print binary values, sent as text, stays an ordinary object.
    auto parsed = parse_json(R"({"bytes":[123,125],"subtype":113})");
    ASSERT_TRUE(parsed.ok());
    EXPECT_FALSE(is_raw_json(*parsed));
    EXPECT_EQ(write_json(*parsed).value(), R"({"bytes":[123,125],"subtype":113})");
    EXPECT_EQ(write_json(Json("]}{")).value(), R"("]}{")");
}

TEST(JsonWriting, ReplyMessagesCarryRawValuesAndErrors) {
    const auto ok = Json::parse(reply_message("p1", 4, Outcome(Json::array({raw_json(R"({"id":"e1"})")}))));
    EXPECT_EQ(ok, Json::parse(R"({"pageId":"p1","kind":"reply","id":4,"ok":true,"value":[{"id":"e1"}]})"));
    const auto failed = Json::parse(reply_message("p1", 5, Outcome(error("Lokal nullstilling pågår."))));
    EXPECT_EQ(failed["error"], "Lokal nullstilling pågår.");
    EXPECT_EQ(failed["ok"], false);
    const auto nothing = Json::parse(reply_message("p1", 6, Outcome(Json(nullptr))));
    EXPECT_TRUE(nothing["value"].is_null());
}

TEST(JsonWriting, AReplyTakingItsAnswerOverIsTheSameText) {
    // A whole answer that is one raw text, with and without room for the envelope in its
    // buffer, and answers that are not.
    const std::string answer_text = R"({"hasData":true,"drafts":[{"name":"Åse 🎯"}]})";
    std::vector<std::uint8_t> roomy;
    roomy.reserve(answer_text.size() + 256);
    roomy.assign(answer_text.begin(), answer_text.end());
    struct Case {
        const char* what;
        std::function<Outcome()> outcome;
    };
    const std::vector<Case> cases = {
        {"one raw text with room", [&] { return Outcome(raw_json(std::vector<std::uint8_t>(roomy))); }},
        {"one raw text without room", [&] { return Outcome(raw_json(answer_text)); }},
        {"an empty raw text", [] { return Outcome(raw_json(std::string_view())); }},
        {"a tree with a raw member", [] { return Outcome(Json::array({raw_json(R"({"id":"e1"})")})); }},
        {"an error", [] { return Outcome(error("Lokal nullstilling pågår.")); }},
        {"nothing", [] { return Outcome(Json(nullptr)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string written = reply_message("p1", 9, c.outcome());
        const PageText taken = reply_text("p1", 9, c.outcome());
        EXPECT_EQ(taken.view(), written);
        EXPECT_EQ(taken.c_str()[taken.view().size()], '\0');
    }
}
