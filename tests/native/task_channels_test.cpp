// Channels and events to the pages: a channel argument tied to the page that sent the
// request, messages in order to that page only, nothing for a reloaded page, and events
// from any thread to the pages that listen.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/steps.hpp"
#include "task_shell.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The channel messages that reached a page: "channel:message".
std::vector<std::string> channel_messages(const RecordingWindow& window) {
    std::vector<std::string> out;
    for (const auto& m : window.delivered()) {
        if (m["kind"] != "channel") continue;
        EXPECT_EQ(m["pageId"], window.page_id());
        out.push_back(std::to_string(m["channel"].get<std::int64_t>()) + ":" + m["message"].dump());
    }
    return out;
}

Json exchange_args(const RecordingWindow& page, std::int64_t channel) {
    return {{"exchangeId", "stevne-1"}, {"group", 1}, {"onFile", TaskShell::channel_ref(page, channel)}};
}

}  // namespace

// Two megalink_exchange calls at once, one from each window, both sending while the other
// runs: each page receives only its own call's messages, in the order sent, before the reply.
TEST(TaskChannels, TwoExchangesFromTwoWindowsEachReceiveOnlyTheirOwnMessages) {
    CommandTable table;
    Gate both_running;
    std::atomic<int> running{0};
    table.set_body("megalink_exchange", [&](Invocation& call) -> Outcome {
        const ChannelSender send = call.channel("onFile");
        return blocking(call.app, [&]() -> Outcome {
            if (++running == 2) both_running.open();
            both_running.wait();
            for (int i = 0; i < 40; ++i) {
                if (auto sent = send(Json{{"file", call.window->label() + "-" + std::to_string(i)}}); !sent)
                    return error(sent.error());
                if (i % 8 == 0) std::this_thread::yield();
            }
            return Json{{"files", 40}};
        });
    });
    TaskShell shell(table);
    shell.send(shell.main, 1, "megalink_exchange", exchange_args(shell.main, 5));
    shell.send(shell.big_screen, 1, "megalink_exchange", exchange_args(shell.big_screen, 9));
    ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() == 1 && shell.big_screen.replies().size() == 1; }));

    for (auto* window : {&shell.main, &shell.big_screen}) {
        SCOPED_TRACE(window->label());
        const std::int64_t channel = window == &shell.main ? 5 : 9;
        std::vector<std::string> expected;
        for (int i = 0; i < 40; ++i)
            expected.push_back(std::to_string(channel) + ":{\"file\":\"" + window->label() + "-" + std::to_string(i) + "\"}");
        EXPECT_EQ(channel_messages(*window), expected);
        EXPECT_EQ(window->delivered().back()["kind"], "reply") << "the reply comes after every message";
        EXPECT_EQ(window->replies(), std::vector<std::string>{"1:ok:{\"files\":40}"});
    }
}

// Reloading the page while a task runs: the task goes on to its end and keeps its outcome;
// its reply and any later channel message are dropped, and a send reports the page gone.
TEST(TaskChannels, ReloadDropsTheReplyWhileTheTaskRunsToItsEnd) {
    CommandTable table;
    Gate reloaded;
    std::optional<Status> send_after_reload;
    std::atomic<bool> body_finished{false};
    table.set_body("megalink_exchange", [&](Invocation& call) -> Outcome {
        const ChannelSender send = call.channel("onFile");
        (void)send(Json("før"));
        blocking(call.app, [&] { reloaded.wait(); });
        send_after_reload = send(Json("etter"));
        body_finished = true;
        return Json("ferdig");
    });
    TaskShell shell(table);
    shell.send(shell.main, 1, "megalink_exchange", exchange_args(shell.main, 2));
    ASSERT_TRUE(shell.pump_until([&] { return channel_messages(shell.main).size() == 1; }));
    const std::string old_page = shell.main.page_id();

    shell.main.reload();
    reloaded.open();
    ASSERT_TRUE(shell.pump_until([&] { return body_finished.load(); }));
    for (int i = 0; i < 20; ++i) shell.pump();

    ASSERT_TRUE(send_after_reload.has_value());
    EXPECT_FALSE(send_after_reload->ok());
    EXPECT_EQ(send_after_reload->error(), channel_page_gone_text);
    ASSERT_EQ(shell.main.delivered().size(), 1u) << "only the message sent before the reload arrived";
    EXPECT_EQ(shell.main.delivered()[0]["pageId"], old_page);
}

// A request that waited out a hold belongs to the document that sent it: when that document
// is gone before the request is handled, its reply is dropped.
TEST(TaskChannels, RequestHeldAcrossAReloadAnswersNobody) {
    CommandTable table;
    table.set_body("local_database_path", [](Invocation&) -> Outcome { return Json("/db"); });
    table.set_body("export_local_backup", [](Invocation& call) -> Outcome {
        call.app.dialogs().save_file({"Lagre", {}, "x.db", {}, nullptr});
        return Json(nullptr);
    });
    TaskShell shell(table);
    shell.scripted().while_open = [&](const std::string&) {
        shell.send(shell.big_screen, 4, "local_database_path");
        shell.big_screen.reload();
    };
    shell.send(shell.main, 1, "export_local_backup");
    for (int i = 0; i < 20; ++i) shell.pump();
    EXPECT_EQ(shell.main.replies(), std::vector<std::string>{"1:ok:null"});
    EXPECT_TRUE(shell.big_screen.delivered().empty());
}

// Events emitted from a pool thread reach every page that listens, with the payload as
// data; a page that stopped listening, or was reloaded, receives nothing more.
TEST(TaskChannels, EventsFromAnyThreadReachTheListeningPagesOnly) {
    CommandTable table;
    table.set_body("download_app_update", [](Invocation& call) -> Outcome {
        blocking(call.app, [&] {
            call.app.emit("app-update-download-progress",
                          {{"received", 5}, {"total", 10}, {"percent", 50}, {"note", "</script>\"'`${x}"}});
        });
        return Json(nullptr);
    });
    TaskShell shell(table);
    shell.send(shell.main, 1, "plugin:event|listen", {{"event", "app-update-download-progress"}, {"handler", 11}});
    shell.send(shell.big_screen, 1, "plugin:event|listen", {{"event", "app-update-download-progress"}, {"handler", 21}});
    shell.send(shell.big_screen, 2, "plugin:event|listen", {{"event", "annet"}, {"handler", 22}});
    const Json download = {{"downloadUrl", "u"}, {"sha256", "s"}, {"sizeBytes", 10}};
    shell.send(shell.main, 3, "download_app_update", download);
    ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() == 2; }));

    auto events = [](const RecordingWindow& window) {
        std::vector<Json> out;
        for (const auto& m : window.delivered())
            if (m["kind"] == "event") out.push_back(m);
        return out;
    };
    for (auto [window, handler] : {std::pair{&shell.main, 11}, std::pair{&shell.big_screen, 21}}) {
        SCOPED_TRACE(window->label());
        auto got = events(*window);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["pageId"], window->page_id());
        EXPECT_EQ(got[0]["listener"], handler);
        EXPECT_EQ(got[0]["payload"]["note"], "</script>\"'`${x}");
        EXPECT_EQ(got[0]["payload"]["percent"], 50);
    }

    // main stops listening, storskjerm is reloaded: the next event reaches nobody.
    shell.send(shell.main, 4, "plugin:event|unlisten", {{"event", "app-update-download-progress"}, {"eventId", 11}});
    shell.big_screen.reload();
    shell.send(shell.main, 5, "download_app_update", download);
    ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() == 4; }));
    EXPECT_EQ(events(shell.main).size(), 1u);
    EXPECT_EQ(events(shell.big_screen).size(), 1u);
}
