// The start-up load in the real shell: both windows hydrate the same stored state (Norwegian
// letters and an emoji included, in a reply large enough that the page fetches it), and the
// load reads on a worker: while one page's load waits for the database, the other window's
// requests are answered, and the waiting page's own later request is answered after its
// load, also when that load's large reply is fetched and the later reply is not. The write
// baseline of a page's start-up load is fingerprinted in the page's worker, started from a
// script the page makes in memory, and its fingerprints are those the page makes itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "local_store/prepared_load.hpp"
#include "local_store/record_decoders.hpp"
#include "local_store/save_changes.hpp"
#include "sqlite/sqlite.hpp"
#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

constexpr const char* settled = "await window.quorvalindeStateReady; await sqliteWrite; return sqliteLoadState;";

constexpr const char* add_records = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    eventDatabase.push({ id: 'E1', internalName: 'Vårstevne på Ørland 🎯', place: 'Ås', active: true });
    // Enough drafts that the load's reply is far above the size the page fetches.
    for (let i = 1; i <= 2000; i += 1)
      sqliteCollection('drafts').push({ draftId: 'K' + i, eventId: 'E1', name: 'Åse Ødegård ' + i + ' 🎯' });
    await window.quorvalindePersistSqliteState({ throwOnError: true });
    localStorage.clear();
    sessionStorage.clear();
    return sqliteLoadState;)JS";

constexpr const char* hydrated_records = R"JS(
    await window.quorvalindeStateReady;
    return { load: sqliteLoadState,
             events: eventDatabase.map((event) => [event.id, event.internalName, event.place]),
             drafts: sqliteCollection('drafts').length,
             last: sqliteCollection('drafts').filter((draft) => draft.draftId === 'K2000').map((draft) => draft.name) };)JS";

// Starts a load and then another request without waiting, and records their answers in the
// order they arrive.
constexpr const char* load_then_path = R"JS(
    window.__answers = [];
    const desktop = window.quorvalindeDesktop;
    desktop.invoke('load_local_app_state').then(
      (state) => __answers.push({ load: state.hasData === true ? state.drafts.length : 'no data' }),
      (failure) => __answers.push({ load: 'error: ' + failure }));
    desktop.invoke('local_database_path').then(
      (path) => __answers.push({ path }), (failure) => __answers.push({ path: 'error: ' + failure }));
    return true;)JS";

constexpr const char* both_answers = R"JS(
    for (let i = 0; i < 400 && __answers.length < 2; i += 1) await new Promise((resolve) => setTimeout(resolve, 25));
    return __answers;)JS";

// Put into the page before its scripts run: keeps each worker the page starts, its address, the
// text posted to it and its answer.
constexpr const char* watch_workers = R"JS(
    window.__workers = [];
    window.Worker = class extends window.Worker {
      constructor(address) {
        super(address);
        const seen = { address: String(address), posted: null, answer: null };
        window.__workers.push(seen);
        this.addEventListener('message', (message) => { seen.answer = message.data; });
        this.addEventListener('error', () => { seen.answer = 'error'; });
      }
      postMessage(data, moved) {
        window.__workers[window.__workers.length - 1].posted = data;
        super.postMessage(data, moved);
      }
    };)JS";

// The page's workers and their answers, beside the fingerprints the page makes itself of the
// load's reply text posted to the worker (typed arrays as lists, so that the two compare as JSON).
constexpr const char* worker_prints = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    const changes = window.stevneLocalStateChanges;
    const plain = (prints) => JSON.parse(JSON.stringify(prints,
      (key, value) => (value instanceof Float64Array ? Array.from(value) : value)));
    const reply = __workers.length === 1 && typeof __workers[0].posted === 'string' ? JSON.parse(__workers[0].posted) : null;
    return { load: sqliteLoadState, reply: Boolean(reply && reply.ok && reply.value.hasData === true),
             workers: __workers.map((seen) => ({ memory: seen.address.startsWith('blob:'),
                                                 answer: seen.answer && seen.answer.prints ? 'prints' : seen.answer })),
             same: __workers.length === 1 && __workers[0].answer && __workers[0].answer.prints !== undefined &&
                   JSON.stringify(plain(__workers[0].answer.prints)) ===
                   JSON.stringify(plain(changes.statePrints(changes.loadedState(reply.value)))),
             drafts: sqliteCollection('drafts').length };)JS";

Json page(WebKitWebView* view, const std::string& body) {
    auto answer = run_page_script(view, body);
    if (!answer.ok()) {
        ADD_FAILURE() << answer.error();
        return Json();
    }
    return Json::parse(*answer);
}

// A first start in home whose main page stores the test's records; it ends after its pages
// are told to write nothing more.
void store_records_in_a_first_start(TempHome& home) {
    auto first = std::make_unique<ShellStart>(home);
    for (auto label : {"main", "storskjerm"}) {
        ASSERT_TRUE(wait_for_page(first->view(label)));
        ASSERT_EQ(page(first->view(label), settled), "loaded");
    }
    ASSERT_EQ(page(first->view("main"), add_records), "loaded");
    ASSERT_TRUE(first->finish_writes().ok());
}

// Both pages of start hydrate the records expected.
void expect_both_pages_hydrate(ShellStart& start, const Json& expected) {
    for (auto label : {"main", "storskjerm"}) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(wait_for_page(start.view(label)));
        EXPECT_EQ(page(start.view(label), hydrated_records), expected);
    }
}

}  // namespace

TEST(StartUpLoad, BothWindowsHydrateTheSameStoredState) {
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(store_records_in_a_first_start(home));
    ShellStart second(home);
    const Json expected = {{"load", "loaded"},
                           {"events", Json::array({Json::array({"E1", "Vårstevne på Ørland 🎯", "Ås"})})},
                           {"drafts", 2000},
                           {"last", Json::array({"Åse Ødegård 2000 🎯"})}};
    expect_both_pages_hydrate(second, expected);
}

// The program reads the start-up load as it starts, before its pages ask. A write that commits
// after that read and before the pages' loads (here through the store's own writer, as a
// command writes) is in what both pages hydrate.
TEST(StartUpLoad, BothPagesHydrateAWriteMadeAfterTheLoadWasReadAtStart) {
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(store_records_in_a_first_start(home));
    ShellStart second(home);
    // No page request has been answered yet: the main loop has not run since the start.
    second.states().get<PreparedLocalLoad>().wait_until_made();
    auto changes = decode_local_app_changes(Json::parse(R"({"rows":[{"table":"events","upserts":[
        {"id":"E2","internalName":"Høststevne etter lesingen","place":"Bø","active":true}],"deletes":[]}]})"));
    ASSERT_TRUE(changes.ok()) << changes.error();
    ASSERT_TRUE(write_local_app_changes(home.data_folder() / "quorvalinde.db", *changes).ok());

    const Json expected = {{"load", "loaded"},
                           {"events", Json::array({Json::array({"E1", "Vårstevne på Ørland 🎯", "Ås"}),
                                                   Json::array({"E2", "Høststevne etter lesingen", "Bø"})})},
                           {"drafts", 2000},
                           {"last", Json::array({"Åse Ødegård 2000 🎯"})}};
    expect_both_pages_hydrate(second, expected);
}

// Put into the page before its scripts run: records the paths the page fetches, and takes the
// engine's decompressor away when asked.
std::string watch_fetches(bool without_decompressor) {
    return std::string(without_decompressor ? "delete window.DecompressionStream;" : "") + R"JS(
        window.__fetched = [];
        const plainFetch = window.fetch;
        window.fetch = function (address, options) {
          window.__fetched.push(String(address).replace(/[0-9a-f]{32}$/, "TOKEN"));
          return plainFetch.call(this, address, options);
        };)JS";
}

constexpr const char* fetched_reply = R"JS(
    await window.quorvalindeStateReady;
    return { load: sqliteLoadState, drafts: sqliteCollection('drafts').length,
             last: sqliteCollection('drafts').filter((draft) => draft.draftId === 'K2000').map((draft) => draft.name),
             fetched: __fetched.filter((address) => address.includes('/__bridge/')) };)JS";

// The large reply reaches the page compressed when its engine can inflate it, and as text
// when it cannot; either way the page hydrates the same records.
TEST(StartUpLoad, TheLargeReplyArrivesCompressedOrAsTextAsTheEngineCanTakeIt) {
    struct Case {
        const char* name;
        bool without_decompressor;
        const char* fetched;
    };
    const Case cases[] = {
        {"with the decompressor", false, "/__bridge/deflate-message/TOKEN"},
        {"without it", true, "/__bridge/message/TOKEN"},
    };
    ShellFixture fx;
    auto* view = fx.view("main");
    ASSERT_TRUE(wait_for_page(view));
    ASSERT_EQ(page(view, settled), "loaded");
    ASSERT_EQ(page(view, add_records), "loaded");
    auto* window = fx.shell().window_handle("main");
    auto* content = webkit_web_view_get_user_content_manager(view);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs after the page API, which the shell placed first.
        WebKitUserScript* watch =
            webkit_user_script_new(watch_fetches(c.without_decompressor).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, watch);
        const auto old_document = window->document();
        webkit_web_view_reload(view);
        ASSERT_TRUE(pump_until([&] { return window->document() != old_document; }));
        ASSERT_TRUE(wait_for_page(view));
        const Json expected = {{"load", "loaded"},
                               {"drafts", 2000},
                               {"last", Json::array({"Åse Ødegård 2000 🎯"})},
                               {"fetched", Json::array({c.fetched})}};
        EXPECT_EQ(page(view, fetched_reply), expected);
        webkit_user_content_manager_remove_script(content, watch);
        webkit_user_script_unref(watch);
    }
}

TEST(StartUpLoad, ALoadWaitingForTheDatabaseHoldsOnlyItsOwnPage) {
    ShellFixture fx;
    for (auto label : {"main", "storskjerm"}) {
        ASSERT_TRUE(wait_for_page(fx.view(label)));
        ASSERT_EQ(page(fx.view(label), settled), "loaded");
    }
    const std::string database = (fx.home().data_folder() / "quorvalinde.db").string();
    ASSERT_EQ(page(fx.view("main"), add_records), "loaded");

    // Another connection holds the database: a load cannot read until it lets go.
    auto holder = sqlite::Connection::open(fx.home().data_folder() / "quorvalinde.db");
    ASSERT_TRUE(holder.ok()) << holder.error();
    ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE").ok());

    ASSERT_EQ(page(fx.view("storskjerm"), load_then_path), true);
    // The main window is answered while the big-screen page's load waits.
    EXPECT_EQ(page(fx.view("main"), "return await window.quorvalindeDesktop.invoke('local_database_path');"), database);
    // The big-screen page's later request waits behind its load.
    EXPECT_EQ(page(fx.view("storskjerm"), "return __answers;"), Json::array());

    ASSERT_TRUE(holder->exec("ROLLBACK").ok());
    EXPECT_EQ(page(fx.view("storskjerm"), both_answers), Json::array({{{"load", 2000}}, {{"path", database}}}));
}

TEST(StartUpLoad, TheLoadsBaselineIsFingerprintedInTheWorkerThePageStartsFromMemory) {
    ShellFixture fx;
    auto* view = fx.view("main");
    ASSERT_TRUE(wait_for_page(view));
    ASSERT_EQ(page(view, settled), "loaded");
    ASSERT_EQ(page(view, add_records), "loaded");

    WebKitUserScript* script = webkit_user_script_new(watch_workers, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
    auto* window = fx.shell().window_handle("main");
    const auto old_document = window->document();
    webkit_web_view_reload(view);
    ASSERT_TRUE(pump_until([&] { return window->document() != old_document; }));
    ASSERT_TRUE(wait_for_page(view));

    const Json expected = {{"load", "loaded"},
                           {"reply", true},
                           {"workers", Json::array({{{"memory", true}, {"answer", "prints"}}})},
                           {"same", true},
                           {"drafts", 2000}};
    EXPECT_EQ(page(view, worker_prints), expected);
}
