// Channels and events through the real page API and WebKit bridge: a page's Channel gets
// the messages of its own call in order, a channel of the other window's page is refused,
// and an event emitted from a pool thread reaches the listening pages with its payload intact
// until they stop listening.
#include <gtest/gtest.h>

#include "async_fixture.hpp"
#include "runtime/steps.hpp"

using namespace qv;
using namespace qv::testing;

TEST(AsyncChannels, ChannelMessagesReachTheirOwnPageInOrder) {
    auto& fx = AsyncShell::get();
    fx.table().set_body("megalink_exchange", [](Invocation& call) -> Outcome {
        const ChannelSender send = call.arg(3).channel;
        return blocking(call.app, [&]() -> Outcome {
            for (int i = 0; i < 25; ++i) {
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
    EXPECT_EQ(refused->rfind("\"string:invalid args `onFile` for command `megalink_exchange`: invalid type: string ", 0), 0u)
        << *refused;
}

TEST(AsyncChannels, EventsFromAPoolThreadReachListeningPagesUntilUnlisten) {
    auto& fx = AsyncShell::get();
    const std::string tricky = "</script><b>\"'`${alert(1)}\\u2028";
    fx.table().set_body("download_app_update", [&](Invocation& call) -> Outcome {
        blocking(call.app, [&] {
            call.app.emit("app-update-download-progress", {{"received", 3}, {"total", 4}, {"percent", 75}, {"note", tricky}});
        });
        return Json(nullptr);
    });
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
    EXPECT_EQ(Json::parse(*stopped).size(), 1u) << "main received an event after unlisten";
    auto still = run_page_script(fx.view("storskjerm"), "return window.__events.length;");
    ASSERT_TRUE(still.ok()) << still.error();
    EXPECT_EQ(*still, "2");
}
