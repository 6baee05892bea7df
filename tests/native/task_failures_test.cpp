// How a task answers when it cannot run its body or a step ends abnormally: the texts the
// page receives, and that nothing of the body runs on bad input.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/steps.hpp"
#include "task_shell.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

struct ThrownFromStep {
    const char* command;
    Json args;
    bool standard_exception;
    const char* expected;
};

}  // namespace

// An exception that ends a blocking step answers the runtime's description, after the
// command's own sentence where it has one.
TEST(TaskFailures, StepEndingAbnormallyAnswersItsText) {
    const Json download = {{"downloadUrl", "u"}, {"sha256", "s"}, {"sizeBytes", 1}};
    const Json saved = {{"filename", "a.db"}, {"dataBase64", ""}, {"sha256", ""}};
    const std::vector<ThrownFromStep> cases = {
        {"save_downloaded_backup", saved, true, "Kunne ikke åpne lagringsdialogen: boom"},
        {"read_inrx_people", Json::object(), true, "boom"},
        {"open_tablet_test", Json::object(), true, "Kunne ikke kontrollere den lokale nettbrettesten: boom"},
        {"download_app_update", download, true, "Kunne ikke åpne nedlastingen: boom"},
        {"install_downloaded_app_update", Json::object(), true, "Kunne ikke starte oppdateringen: boom"},
        {"export_megalink_catalog", Json::object(), false, "ukjent feil"},
        {"download_app_update", download, false, "Kunne ikke åpne nedlastingen: ukjent feil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.standard_exception ? "" : " (other exception)"));
        CommandTable table;
        table.set_body(c.command, [&](Invocation& call) -> Outcome {
            blocking(call.app, [&] {
                if (c.standard_exception) throw std::runtime_error("boom");
                throw 42;
            });
            return Json("should not answer");
        });
        TaskShell shell(table);
        shell.send(shell.main, 1, c.command, c.args);
        ASSERT_TRUE(shell.pump_until([&] { return !shell.main.replies().empty(); }));
        EXPECT_EQ(shell.main.replies(), std::vector<std::string>{std::string("1:error:") + c.expected});
    }
}

// An exception in a main-thread step comes back to the task the same way, and the main
// thread goes on with the next request.
TEST(TaskFailures, MainThreadStepEndingAbnormallyAnswersItsText) {
    CommandTable table;
    table.set_body("choose_megalink_folder", [](Invocation& call) -> Outcome {
        on_main(call.app, []() -> int { throw std::runtime_error("ingen visning"); });
        return Json(nullptr);
    });
    table.set_body("local_database_path", [](Invocation&) -> Outcome { return Json("/db"); });
    TaskShell shell(table);
    shell.send(shell.main, 1, "choose_megalink_folder");
    ASSERT_TRUE(shell.pump_until([&] { return !shell.main.replies().empty(); }));
    shell.send(shell.main, 2, "local_database_path");
    ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() == 2; }));
    EXPECT_EQ(shell.main.replies(), (std::vector<std::string>{"1:error:ingen visning", "2:ok:\"/db\""}));
}

struct BadRequest {
    const char* what;
    const char* command;
    std::function<Json(TaskShell&)> args;
    const char* expected;
};

// Bad input: the task answers the argument's text, and the body does not run.
TEST(TaskFailures, BadArgumentsAnswerTheirTextAndRunNothing) {
    const auto exchange = [](Json on_file) {
        return Json{{"exchangeId", "e"}, {"group", 1}, {"onFile", std::move(on_file)}};
    };
    const std::vector<BadRequest> cases = {
        {"channel that is a plain text", "megalink_exchange", [&](auto&) { return exchange("kanal"); },
         "invalid args `onFile` for command `megalink_exchange`: invalid type: string \"kanal\", expected a channel "
         "reference of the calling page"},
        {"channel that is a number", "megalink_exchange", [&](auto&) { return exchange(5); },
         "invalid args `onFile` for command `megalink_exchange`: invalid type: integer `5`, expected a channel "
         "reference of the calling page"},
        {"channel of the other window's page", "megalink_exchange",
         [&](TaskShell& shell) { return exchange(TaskShell::channel_ref(shell.big_screen, 3)); },
         nullptr},
        {"group out of range", "megalink_exchange",
         [&](auto&) { return Json{{"exchangeId", "e"}, {"group", 4294967296LL}}; },
         "invalid args `group` for command `megalink_exchange`: invalid value: integer `4294967296`, expected u32"},
        {"size sent as text", "download_app_update",
         [](auto&) { return Json{{"downloadUrl", "u"}, {"sha256", "s"}, {"sizeBytes", "12"}}; },
         "invalid args `sizeBytes` for command `download_app_update`: invalid type: string \"12\", expected u64"},
        {"arguments that are no object", "megalink_folder_monitor", [](auto&) { return Json::array({"e"}); },
         "invalid args `exchangeId` for command `megalink_folder_monitor`: command megalink_folder_monitor missing "
         "required key exchangeId"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CommandTable table;
        std::atomic<int> bodies{0};
        table.set_body(c.command, [&](Invocation&) -> Outcome {
            ++bodies;
            return Json(nullptr);
        });
        TaskShell shell(table);
        const Json args = c.args(shell);
        shell.send(shell.main, 1, c.command, args);
        ASSERT_TRUE(shell.pump_until([&] { return !shell.main.replies().empty(); }));
        const std::string reply = shell.main.replies().at(0);
        if (c.expected) {
            EXPECT_EQ(reply, std::string("1:error:") + c.expected);
        } else {
            EXPECT_EQ(reply.rfind("1:error:invalid args `onFile` for command `megalink_exchange`: ", 0), 0u) << reply;
        }
        EXPECT_EQ(bodies.load(), 0);
    }
}

// With the program's own table: megalink_folder_status without test is accepted by the
// handler and rejected by its task; a framework command outside the granted ones is refused.
TEST(TaskFailures, ProgramTableRejectsInTheTask) {
    TaskShell shell(command_table());
    shell.send(shell.main, 1, "megalink_folder_status");
    shell.send(shell.main, 2, "plugin:window|close");
    shell.send(shell.main, 3, "Open_storskjerm");
    ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() == 3; }));
    auto replies = shell.main.replies();
    std::sort(replies.begin(), replies.end());
    EXPECT_EQ(replies, (std::vector<std::string>{
                           "1:error:invalid args `test` for command `megalink_folder_status`: command "
                           "megalink_folder_status missing required key test",
                           "2:error:Command plugin:window|close not allowed",
                           "3:error:Command Open_storskjerm not found"}));
}

// A page id belongs to the window that first used it: the other window cannot speak for
// it, and a page not served from the program's own front end is refused.
TEST(TaskFailures, RequestsForAnotherPageOrFromAForeignOriginAreRefused) {
    CommandTable table;
    std::atomic<int> bodies{0};
    table.set_body("local_database_path", [&](Invocation&) -> Outcome {
        ++bodies;
        return Json("/db");
    });
    TaskShell shell(table);
    shell.send(shell.main, 1, "local_database_path");
    shell.send_as(shell.big_screen, shell.main.page_id(), 2, "local_database_path", Json::object());
    shell.bridge().receive(shell.big_screen,
                           Json{{"pageId", shell.big_screen.page_id()}, {"kind", "invoke"}, {"id", 3},
                                {"cmd", "local_database_path"}, {"args", Json::object()}}
                               .dump(),
                           false);
    for (int i = 0; i < 10; ++i) shell.pump();
    EXPECT_EQ(bodies.load(), 1);
    EXPECT_EQ(shell.main.replies(), std::vector<std::string>{"1:ok:\"/db\""});
    EXPECT_EQ(shell.big_screen.replies(),
              (std::vector<std::string>{std::string("2:error:") + std::string(foreign_page_text),
                                        "3:error:Command local_database_path not allowed"}));
}
