// The scripted dialogs: answers are taken in order by the dialog they were written for,
// anything else cancels, and the script is read strictly.
#include <gtest/gtest.h>

#include "support/recording_window.hpp"
#include "support/scripted_dialogs.hpp"

namespace qv::testing {
namespace {

// Turns a JSON text into a script. A refused script fails the test here and yields an empty list,
// so the error is reported without reading a value that is not there. The text itself must be
// valid JSON, as the result of parse_json is dereferenced unchecked.
std::vector<ScriptedAnswer> answers(const char* json) {
    auto parsed = parse_scripted_answers(*parse_json(json));
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
    return parsed.ok() ? std::move(parsed).value() : std::vector<ScriptedAnswer>{};
}

TEST(ScriptedDialogs, AnswersInOrderThenCancels) {
    ScriptedDialogs dialogs;
    dialogs.script(answers(R"([{"kind":"save","path":"/tmp/x.db"},{"kind":"open","path":null},
                               {"kind":"ask","answer":true},{"kind":"folder","path":"/tmp/f"}])"));
    // Its label is what the record gives as the owner; dialogs opened without an owner show null
    // there.
    RecordingWindow main_window("main", true);
    EXPECT_EQ(dialogs.save_file({.title = "Lagre",
                                 .filters = {{"Database", {"db"}}},
                                 .proposed_name = "kopi.db",
                                 .owner = &main_window}),
              std::filesystem::path("/tmp/x.db"));
    // A null path is a scripted cancel: it uses up its answer, unlike the cancels after the script
    // has ended.
    EXPECT_EQ(dialogs.open_file({.title = "Åpne"}), std::nullopt);
    EXPECT_TRUE(dialogs.ask({.title = "Sikker?", .message = "Slette alt?", .warning = true, .yes_label = "Slett"}));
    EXPECT_EQ(dialogs.pick_folder({.title = "Mappe"}), std::filesystem::path("/tmp/f"));
    EXPECT_EQ(dialogs.answers_left(), 0u);
    // With the script used up every dialog is cancelled and a question answers no.
    EXPECT_EQ(dialogs.save_file({.title = "Igjen"}), std::nullopt);
    EXPECT_FALSE(dialogs.ask({.title = "Igjen?"}));

    Json asked = Json::array();
    for (const auto& a : dialogs.asked()) asked.push_back(to_json(a));
    // The record holds all six dialogs, including the two that met an empty script. None carries
    // "scriptedKind", because each answer taken was meant for its dialog.
    EXPECT_EQ(asked, *parse_json(R"([
        {"kind":"save","title":"Lagre","owner":"main","filters":[{"name":"Database","extensions":["db"]}],
         "proposedName":"kopi.db","startFolder":null,"answer":"/tmp/x.db"},
        {"kind":"open","title":"Åpne","owner":null,"filters":[],"startFolder":null,"answer":null},
        {"kind":"ask","title":"Sikker?","owner":null,"message":"Slette alt?","warning":true,"yesLabel":"Slett",
         "noLabel":"","answer":true},
        {"kind":"folder","title":"Mappe","owner":null,"startFolder":null,"answer":"/tmp/f"},
        {"kind":"save","title":"Igjen","owner":null,"filters":[],"proposedName":"","startFolder":null,"answer":null},
        {"kind":"ask","title":"Igjen?","owner":null,"message":"","warning":false,"yesLabel":"","noLabel":"",
         "answer":false}])"));
}

TEST(ScriptedDialogs, AnswerForAnotherDialogCancelsAndIsUsedUp) {
    ScriptedDialogs dialogs;
    dialogs.script(answers(R"([{"kind":"save","path":"/tmp/x.db"},{"kind":"ask","answer":true}])"));
    // The open dialog meets the "save" answer, is cancelled and still consumes it. Had the answer
    // stayed in place, the question below would have met it too and answered no.
    EXPECT_EQ(dialogs.open_file({.title = "Åpne"}), std::nullopt);
    EXPECT_TRUE(dialogs.ask({.title = "Sikker?"}));
    const auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(to_json(asked[0]).value("scriptedKind", ""), "save");
    EXPECT_FALSE(to_json(asked[1]).contains("scriptedKind"));
}

TEST(ScriptedDialogs, NewScriptReplacesWhatWasLeft) {
    ScriptedDialogs dialogs;
    dialogs.script(answers(R"([{"kind":"ask","answer":true},{"kind":"ask","answer":true}])"));
    EXPECT_TRUE(dialogs.ask({}));
    // One "yes" is still unused here. If the new script were appended, two answers would be left
    // and the next question would answer true.
    dialogs.script(answers(R"([{"kind":"ask","answer":false}])"));
    EXPECT_EQ(dialogs.answers_left(), 1u);
    EXPECT_FALSE(dialogs.ask({}));
    EXPECT_FALSE(dialogs.ask({}));
}

TEST(ScriptedDialogs, RefusesMalformedScripts) {
    const char* cases[][2] = {
        {R"({"kind":"ask"})", "forventet en liste"},
        {R"([{"kind":"print","path":null}])", "ukjent dialogtype \"print\""},
        {R"([{"path":"/tmp/x"}])", "mangler \"kind\""},
        {R"([{"kind":"save"}])", "svar 1: mangler \"path\""},
        {R"([{"kind":"ask","answer":true},{"kind":"open","path":5}])", "svar 2: \"path\" må være en sti eller null"},
        {R"([{"kind":"ask","answer":"yes"}])", "\"answer\" må være true eller false"},
        {R"([7])", "svar 1: forventet et objekt"},
    };
    // The expected text is only a fragment of the error, so a row spells out the position just
    // where it matters. Positions count from one: a fault in the second entry gives "svar 2".
    for (const auto& [json, expected] : cases) {
        auto parsed = parse_scripted_answers(*parse_json(json));
        ASSERT_FALSE(parsed.ok()) << json;
        EXPECT_NE(parsed.error().find(expected), std::string::npos) << json << " -> " << parsed.error();
    }
}

}  // namespace
}  // namespace qv::testing
