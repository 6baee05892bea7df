// Channels and events through the real page API and WebKit bridge: a page's Channel gets
// the messages of its own call in order, a channel of the other window's page is refused,
// and an event emitted from a pool thread reaches the listening pages with its payload intact
// until they stop listening.
#include <gtest/gtest.h>

#include <future>

#include "async_fixture.hpp"
#include "runtime/steps.hpp"

using namespace qv;
using namespace qv::testing;

TEST(AsyncChannels, ChannelMessagesReachTheirOwnPageInOrder) {
    auto& fx = AsyncShell::get();
    // The body stays in the shared table, so the refused call further down meets this same body.
    fx.table().set_body("megalink_exchange", [](Invocation& call) -> Outcome {
        const ChannelSender send = call.channel("onFile");
        // Capturing by reference works because blocking hands back the step's own outcome, so the
        // locals are still there while the step sends.
        return blocking(call.app, [&]() -> Outcome {
            for (int i = 0; i < 25; ++i) {
                // A failed send becomes the command's error, which rejects the page's invoke and
                // fails the test with the reason.
                if (auto sent = send(Json{{"n", i}, {"window", call.window->label()}}); !sent) return error(sent.error());
            }
            return Json("ferdig");
        });
    });
    auto received = run_page_script(fx.view("storskjerm"), R"JS(
        const d = window.quorvalindeDesktop;
        const channel = new d.Channel();
        const got = [];
        channel.onmessage = (m) => got.push(m.window + ':' + m.n);
        const reply = await d.invoke('megalink_exchange', {exchangeId: 'e', group: 2, onFile: channel});
        // every message came before the reply
        return {reply, got};)JS");
    ASSERT_TRUE(received.ok()) << received.error();
    // Compared as text, so order counts as well as content: the list must run from "storskjerm:0"
    // to "storskjerm:24". The label in each message comes from the invocation's window and shows
    // that the call was tied to the page that made it.
    std::string expected = "{\"reply\":\"ferdig\",\"got\":[";
    for (int i = 0; i < 25; ++i) expected += std::string(i ? "," : "") + "\"storskjerm:" + std::to_string(i) + "\"";
    EXPECT_EQ(*received, expected + "]}");

    // The main page passes on a channel reference made in the big-screen page.
    auto reference = run_page_script(fx.view("storskjerm"), "return JSON.parse(JSON.stringify(new window.quorvalindeDesktop.Channel()));");
    ASSERT_TRUE(reference.ok()) << reference.error();
    auto refused = run_page_script(fx.view("main"),
                                   "try { await window.quorvalindeDesktop.invoke('megalink_exchange', "
                                   "{exchangeId: 'e', group: 2, onFile: " + *reference + "}); return 'ran'; } "
                                   "catch (e) { return typeof e + ':' + e; }");
    ASSERT_TRUE(refused.ok()) << refused.error();
    // A search from position 0 for a match at 0 is a starts-with test; the rest of the message is
    // left open. The leading quote belongs to the JSON text of the result, and "string:" shows
    // that the page rejects with a plain string, not an Error object.
    EXPECT_EQ(refused->rfind("\"string:invalid args `onFile` for command `megalink_exchange`: invalid type: string ", 0), 0u)
        << *refused;
}

TEST(AsyncChannels, EventsFromAPoolThreadReachListeningPagesUntilUnlisten) {
    auto& fx = AsyncShell::get();
    // Text that would end a script element, close a string or run as a template if it were pasted
    // unescaped into page script. The last part is a backslash followed by u2028, six ordinary
    // characters, and must not arrive as the line separator.
    const std::string tricky = "</script><b>\"'`${alert(1)}\\u2028";
    fx.table().set_body("download_app_update", [&](Invocation& call) -> Outcome {
        blocking(call.app, [&] {
            call.app.emit("app-update-download-progress", {{"received", 3}, {"total", 4}, {"percent", 75}, {"note", tricky}});
        });
        return Json(nullptr);
    });
    // The list and the unlisten function are kept on window because later scripts run separately
    // and need them. A function has no JSON form, so its type is returned.
    const std::string start_listening = R"JS(
        window.__events = [];
        window.__unlisten = await window.quorvalindeDesktop.listen('app-update-download-progress',
            (e) => window.__events.push(e.payload));
        return typeof window.__unlisten;)JS";
    for (auto label : {"main", "storskjerm"}) {
        auto listening = run_page_script(fx.view(label), start_listening);
        ASSERT_TRUE(listening.ok()) << listening.error();
        EXPECT_EQ(*listening, "\"function\"");
    }
    // The reply to invoke does not by itself show that the event has been handled, so the script
    // waits 100 ms before reading the list. The same pause gives an unwanted event time to appear
    // after unlisten.
    const std::string download =
        "await window.quorvalindeDesktop.invoke('download_app_update', {downloadUrl: 'u', sha256: 's', sizeBytes: 4});"
        "await new Promise((r) => setTimeout(r, 100)); return window.__events;";
    auto first = run_page_script(fx.view("main"), download);
    ASSERT_TRUE(first.ok()) << first.error();
    const std::string one_event = "[" + Json{{"received", 3}, {"total", 4}, {"percent", 75}, {"note", tricky}}.dump() + "]";
    EXPECT_EQ(Json::parse(*first), Json::parse(one_event));
    auto other = run_page_script(fx.view("storskjerm"), "return window.__events;");
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_EQ(Json::parse(*other), Json::parse(one_event));

    auto stopped = run_page_script(fx.view("main"), "await window.__unlisten(); " + download);
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    // The lists are not emptied between downloads: main keeps its one event from the first, while
    // the page still listening has two.
    EXPECT_EQ(Json::parse(*stopped).size(), 1u) << "main received an event after unlisten";
    auto still = run_page_script(fx.view("storskjerm"), "return window.__events.length;");
    ASSERT_TRUE(still.ok()) << still.error();
    EXPECT_EQ(*still, "2");
}

// Reloading the page while a task runs: the task runs to its end; once the new document has
// loaded, a send on the old page's channel reports the page gone, and the new page works on.
TEST(AsyncChannels, TaskOutlivesAReloadOfItsPage) {
    auto& fx = AsyncShell::get();
    // The body remains in the shared table after this test, so it shares ownership of the
    // promises. Both can be used once, which means the body may run a single time.
    auto may_finish = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::promise<Status>>();
    auto send_result = finished->get_future();
    fx.table().set_body("megalink_exchange", [may_finish, finished](Invocation& call) -> Outcome {
        const ChannelSender send = call.channel("onFile");
        (void)send(Json("før"));
        // Holds the task on its pool thread until the test has reloaded the page; the main loop
        // stays free to load the new document.
        blocking(call.app, [&] { may_finish->get_future().wait(); });
        finished->set_value(send(Json("etter")));
        return Json("ferdig");
    });
    auto* view = fx.view("storskjerm");
    // The invoke is not awaited, since its reply is held back until after the reload. Waiting for
    // the first message proves that the task is running and the channel worked.
    auto started = run_page_script(view, R"JS(
        const channel = new window.quorvalindeDesktop.Channel();
        window.__first = new Promise((resolve) => { channel.onmessage = resolve; });
        window.quorvalindeDesktop.invoke('megalink_exchange', {exchangeId: 'e', group: 1, onFile: channel});
        return await window.__first;)JS");
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, "\"før\"");

    auto* window = fx.shell().window_handle("storskjerm");
    const auto old_document = window->document();
    webkit_web_view_reload(view);
    // The reload only starts here. Until the document changes, the old page could satisfy
    // wait_for_page and the task would be released too early.
    ASSERT_TRUE(pump_until([&] { return window->document() != old_document; }));
    ASSERT_TRUE(wait_for_page(view));
    may_finish->set_value();
    // Polls with a zero wait while pumping; a plain get() would stop the main loop, which the task
    // may need in order to finish its send.
    ASSERT_TRUE(pump_until([&] { return send_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const Status after = send_result.get();
    EXPECT_FALSE(after.ok());
    EXPECT_EQ(after.error(), channel_page_gone_text);

    auto version = run_page_script(view, "return await window.quorvalindeDesktop.getVersion();");
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(*version, "\"0.229.0\"");
}
