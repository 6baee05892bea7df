// Malformed page requests in the real shell: whatever a page posts, a request that names its
// page and id is answered with what was wrong with it, nothing is written, and the page's
// bridge goes on answering. The texts are posted through the page API as the page sends
// them; where the page API cannot produce a fault itself, the text it posts is changed on
// its way to the message handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

class PageRequests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixture_ = new ShellFixture();
        for (auto label : {"main", "storskjerm"}) wait_for_page(fixture_->view(label));
    }
    static ShellFixture& fx() { return *fixture_; }
    static ShellFixture* fixture_;
};
ShellFixture* PageRequests::fixture_ = nullptr;

// Sends invoke(cmd, args) from the page, the posted text passed through rewrite (a function
// of the text, or null), and answers {ok: value} or {error: text}, or {unanswered: true}
// when no reply came in time.
constexpr const char* send_helper = R"JS(
    window.__sendRewritten = (cmd, args, rewrite) => {
      const handler = window.webkit.messageHandlers.quorvalinde;
      if (rewrite) {
        const post = handler.postMessage;
        handler.postMessage = function (text) {
          delete handler.postMessage;
          return post.call(handler, rewrite(text));
        };
      }
      const call = window.quorvalindeDesktop.invoke(cmd, args).then((ok) => ({ ok }), (error) => ({ error }));
      const late = new Promise((resolve) => setTimeout(() => resolve({ unanswered: true }), 10000));
      return Promise.race([call, late]);
    };
    return true;)JS";

constexpr const char* empty_state =
    "{athletes: [], events: [], registrations: [], drafts: [], results: [], settings: {}}";

}  // namespace

TEST_F(PageRequests, EveryMalformedRequestIsAnsweredWithWhatWasWrong) {
    auto* view = fx().view("main");
    ASSERT_TRUE(run_page_script(view, send_helper).ok());
    const std::string state_prefix = "invalid args `state` for command `save_local_app_state`: ";
    struct Case {
        const char* what;
        std::string script;  // answers the outcome of __sendRewritten
        std::string error;   // the whole text, or its start when part is set
        std::string part = {};
    };
    const std::vector<Case> cases = {
        {"a lone surrogate in a record (a cut emoji), as a sender other than the page API could post it",
         std::string("const state = ") + empty_state + R"JS(;
            state.events.push({ id: 'e1', internalName: 'Vårstevne' });
            return await __sendRewritten('save_local_app_state', { state },
                (text) => text.replace('Vårstevne', 'Vårstevne \\ud83d'));)JS",
         state_prefix + "parse error at line 1, column ",
         "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
        {"a kind that is no text",
         R"JS(return await __sendRewritten('local_database_path', {},
                (text) => text.replace('"kind":"invoke"', '"kind":5'));)JS",
         "invalid request for command `local_database_path`: field `kind`: invalid type: integer `5`, expected a "
         "string"},
        {"a message nested 60,000 deep",
         R"JS(return await __sendRewritten('save_local_app_state', {},
                (text) => text.replace('"args":{}', '"args":{"state":' + '['.repeat(60000) + ']'.repeat(60000) + '}'));)JS",
         state_prefix + "nesting deeper than 512 levels"},
        {"a record nested 44,000 deep, as the page's own JSON.stringify writes it",
         std::string("const state = ") + empty_state + R"JS(;
            let deep = [];
            for (let level = 1; level < 44000; level += 1) deep = [deep];
            state.events.push({ id: 'e1', deep });
            return await __sendRewritten('save_local_app_state', { state });)JS",
         state_prefix + "nesting deeper than 512 levels"},
        {"a table given twice in the state",
         std::string("return await __sendRewritten('save_local_app_state', { state: ") + empty_state + R"JS( },
                (text) => text.replace('"events":[]', '"events":[],"events":[{"id":"e9"}]'));)JS",
         state_prefix + "duplicate field `events`"},
        {"a table named twice in a row change",
         R"JS(return await __sendRewritten('save_local_app_changes',
                { changes: { rows: [{ table: 'events', upserts: [{ id: 'e9' }], deletes: [] }] } },
                (text) => text.replace('"table":"events"', '"table":"events","table":"drafts"'));)JS",
         "invalid args `changes` for command `save_local_app_changes`: duplicate field `table`"},
        {"an argument given twice",
         R"JS(return await __sendRewritten('queue_sync_operation',
                { entityType: 'a', entityId: 'b', operation: 'c', payloadJson: 'd' },
                (text) => text.replace('"entityType":"a"', '"entityType":"a","entityType":"z"'));)JS",
         "invalid args `entityType` for command `queue_sync_operation`: duplicate field `entityType`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto outcome = run_page_script(view, c.script);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        const Json answer = Json::parse(*outcome);
        if (!answer.contains("error")) {
            ADD_FAILURE() << "answered " << *outcome;
            continue;
        }
        const std::string text = answer["error"].get<std::string>();
        if (c.part.empty()) {
            EXPECT_EQ(text, c.error);
        } else {
            EXPECT_EQ(text.rfind(c.error, 0), 0u) << text;
            EXPECT_NE(text.find(c.part), std::string::npos) << text;
        }
        // The bridge goes on answering.
        auto version = run_page_script(view, "return await window.quorvalindeDesktop.getVersion();");
        ASSERT_TRUE(version.ok()) << version.error();
        EXPECT_EQ(*version, "\"0.229.0\"");
    }

    auto stored = run_page_script(view, R"JS(
        const d = window.quorvalindeDesktop;
        const state = await d.invoke('load_local_app_state', {});
        const queue = await d.invoke('get_sync_queue_overview', {});
        return { events: state.events.map((e) => e.id).filter((id) => id === 'e1' || id === 'e9'),
                 queued: queue.items.map((item) => item.entityType).filter((type) => type === 'a' || type === 'z') };)JS");
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(*stored, R"({"events":[],"queued":[]})") << "a refused request wrote something";
}
