// Where and when the steps of commands run: the hold of a synchronous command over every
// other request and main-thread step, replies in the order the commands finish, and exit
// requests. The shell is the test double with the real bridge, main queue and runtime; the
// command bodies are set per test.
#include <gtest/gtest.h>

#include <atomic>

#include "runtime/steps.hpp"
#include "task_shell.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

Outcome answer_path(const std::optional<std::filesystem::path>& path) {
    return path ? Json(path->string()) : Json(nullptr);
}

}  // namespace

// While export_local_backup waits on the main thread for its save dialog, a
// choose_megalink_folder from the other window is dispatched only after it returned, and a
// choose_megalink_folder already running shows its folder dialog only after the save dialog.
TEST(TaskOrdering, SynchronousDialogHoldsBackOtherRequestsAndWaitingMainSteps) {
    CommandTable table;
    std::atomic<int> folder_bodies_started{0};
    Gate a_reaches_dialog;
    table.set_body("export_local_backup", [](Invocation& call) -> Outcome {
        return answer_path(call.app.dialogs().save_file({"Lagre sikkerhetskopi", {}, "kopi.db", {}, nullptr}));
    });
    table.set_body("choose_megalink_folder", [&](Invocation& call) -> Outcome {
        if (++folder_bodies_started == 1) a_reaches_dialog.wait();
        return answer_path(call.app.dialogs().pick_folder({"Velg mappe", {}, call.window}));
    });
    TaskShell shell(table);
    shell.scripted().answer = [](const std::string& opened) {
        return std::filesystem::path("/svar/" + opened.substr(opened.find('@') + 1));
    };

    // A: already running; it reaches its dialog while the save dialog is open.
    shell.send(shell.main, 1, "choose_megalink_folder");
    ASSERT_TRUE(shell.pump_until([&] { return folder_bodies_started.load() == 1; }));

    bool inside_dialog = false;
    shell.scripted().while_open = [&](const std::string& opened) {
        if (opened.rfind("save", 0) != 0) return;
        inside_dialog = true;
        a_reaches_dialog.open();
        ASSERT_TRUE(shell.steps_waiting(1));
        // C: from the other window while the save dialog is open.
        shell.send(shell.big_screen, 7, "choose_megalink_folder");
        for (int i = 0; i < 50; ++i) shell.pump();  // the dialog's nested loop
        EXPECT_EQ(folder_bodies_started.load(), 1) << "C was dispatched during the synchronous command";
        EXPECT_EQ(shell.scripted().opened(), std::vector<std::string>{"save Lagre sikkerhetskopi @none"});
        EXPECT_TRUE(shell.big_screen.replies().empty());
    };
    // B: the synchronous command; its dialog opens at once, on this (the main) thread.
    shell.send(shell.main, 2, "export_local_backup");
    ASSERT_TRUE(inside_dialog);
    EXPECT_EQ(shell.main.replies().size(), 0u) << "replies are posted, not sent from inside the handler";

    ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() == 2 && shell.big_screen.replies().size() == 1; }));
    EXPECT_EQ(shell.scripted().opened(),
              (std::vector<std::string>{"save Lagre sikkerhetskopi @none", "folder Velg mappe @main",
                                        "folder Velg mappe @storskjerm"}));
    EXPECT_EQ(shell.main.replies(), (std::vector<std::string>{"2:ok:\"/svar/none\"", "1:ok:\"/svar/main\""}));
    EXPECT_EQ(shell.big_screen.replies(), std::vector<std::string>{"7:ok:\"/svar/storskjerm\""});
}

// A slow task followed by a fast synchronous command: the synchronous reply comes first;
// tasks running at once answer in the order they finish, not in the order of the requests.
TEST(TaskOrdering, RepliesComeInTheOrderTheCommandsFinish) {
    CommandTable table;
    Gate slow_may_finish, second_may_finish;
    table.set_body("download_app_update", [&](Invocation& call) -> Outcome {
        blocking(call.app, [&] { slow_may_finish.wait(); });
        return Json("lastet ned");
    });
    table.set_body("open_tablet_test", [&](Invocation& call) -> Outcome {
        return blocking(call.app, [&] {
            second_may_finish.wait();
            return Json(true);
        });
    });
    table.set_body("local_database_path", [](Invocation&) -> Outcome { return Json("/data/quorvalinde.db"); });
    TaskShell shell(table);

    shell.send(shell.main, 1, "download_app_update", {{"downloadUrl", "https://x/y.exe"}, {"sha256", "ab"}, {"sizeBytes", 3}});
    shell.send(shell.main, 2, "open_tablet_test");
    shell.send(shell.main, 3, "local_database_path");
    ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() == 1; }));
    EXPECT_EQ(shell.main.replies()[0], "3:ok:\"/data/quorvalinde.db\"");

    second_may_finish.open();
    ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() == 2; }));
    slow_may_finish.open();
    ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() == 3; }));
    EXPECT_EQ(shell.main.replies(), (std::vector<std::string>{"3:ok:\"/data/quorvalinde.db\"", "2:ok:true",
                                                              "1:ok:\"lastet ned\""}));
}

// Several runs of one command at once, more than a small fixed pool would hold: every one
// is running before any is let go.
TEST(TaskOrdering, ManyRunsOfOneCommandRunAtOnce) {
    CommandTable table;
    constexpr int runs = 24;
    std::atomic<int> waiting{0};
    Gate all_started;
    table.set_body("megalink_folder_monitor", [&](Invocation& call) -> Outcome {
        blocking(call.app, [&] {
            ++waiting;
            all_started.wait();
        });
        return Json(call.text("exchangeId"));
    });
    TaskShell shell(table);
    for (int i = 0; i < runs; ++i) shell.send(i % 2 ? shell.main : shell.big_screen, i, "megalink_folder_monitor", {{"exchangeId", std::to_string(i)}});
    ASSERT_TRUE(shell.pump_until([&] { return waiting.load() == runs; }));
    all_started.open();
    ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() + shell.big_screen.replies().size() == runs; }));
    for (const auto& reply : shell.main.replies()) {
        const auto id = reply.substr(0, reply.find(':'));
        EXPECT_EQ(reply, id + ":ok:\"" + id + "\"");
    }
}

// A main-thread step of a task waits while a synchronous command holds the main thread, and
// runs after it; its value comes back to the task.
TEST(TaskOrdering, MainThreadStepWaitsForTheSynchronousCommand) {
    CommandTable table;
    Gate reach_step;
    std::vector<std::string> order;  // main thread only
    table.set_body("print_start_groups", [&](Invocation& call) -> Outcome {
        reach_step.wait();
        return on_main(call.app, [&] {
            order.push_back("step");
            return Json(call.window->label());
        });
    });
    table.set_body("import_local_backup", [&](Invocation& call) -> Outcome {
        order.push_back("sync start");
        call.app.dialogs().open_file({"Velg sikkerhetskopi", {}, {}, nullptr});
        order.push_back("sync end");
        return Json(nullptr);
    });
    TaskShell shell(table);
    shell.send(shell.big_screen, 1, "print_start_groups");
    shell.scripted().while_open = [&](const std::string&) {
        reach_step.open();
        ASSERT_TRUE(shell.steps_waiting(1));
        for (int i = 0; i < 20; ++i) shell.pump();
    };
    shell.send(shell.main, 2, "import_local_backup");
    ASSERT_TRUE(shell.pump_until([&] { return shell.big_screen.replies().size() == 1; }));
    EXPECT_EQ(order, (std::vector<std::string>{"sync start", "sync end", "step"}));
    EXPECT_EQ(shell.big_screen.replies(), std::vector<std::string>{"1:ok:\"storskjerm\""});
}

// An exit request from a task is taken up by the main thread, after a running synchronous
// command, and does not wait for other running tasks.
TEST(TaskOrdering, ExitRequestRunsOnTheMainThreadWithoutWaitingForTasks) {
    CommandTable table;
    Gate never_before_exit, installer_started;
    table.set_body("download_app_update", [&](Invocation& call) -> Outcome {
        blocking(call.app, [&] { never_before_exit.wait(); });
        return Json(nullptr);
    });
    table.set_body("install_downloaded_app_update", [&](Invocation& call) -> Outcome {
        blocking(call.app, [&] { installer_started.wait(); });
        call.app.request_exit(0);
        return Json(nullptr);
    });
    table.set_body("export_local_backup", [](Invocation& call) -> Outcome {
        call.app.dialogs().save_file({"Lagre", {}, "x.db", {}, nullptr});
        return Json(nullptr);
    });
    TaskShell shell(table);
    shell.send(shell.main, 1, "download_app_update", {{"downloadUrl", "u"}, {"sha256", "s"}, {"sizeBytes", 1}});
    shell.send(shell.big_screen, 2, "install_downloaded_app_update");
    shell.scripted().while_open = [&](const std::string&) {
        installer_started.open();
        ASSERT_TRUE(shell.steps_waiting(1));
        for (int i = 0; i < 20; ++i) shell.pump();
        EXPECT_TRUE(shell.exits().empty()) << "the exit ran inside the synchronous command";
    };
    shell.send(shell.main, 3, "export_local_backup");
    ASSERT_TRUE(shell.pump_until([&] { return !shell.exits().empty(); }));
    EXPECT_EQ(shell.exits(), std::vector<int>{0});
    EXPECT_EQ(shell.main.replies(), std::vector<std::string>{"3:ok:null"}) << "the download is still running";
    never_before_exit.open();
    ASSERT_TRUE(shell.pump_until([&] { return shell.main.replies().size() == 2; }));
}

// A synchronous command that places a step with blocking() keeps it on the main thread, so a
// dialog inside that step still opens (and holds) there instead of waiting for itself.
TEST(TaskOrdering, BlockingStepOfASynchronousCommandRunsInPlace) {
    CommandTable table;
    table.set_record_decoder<Json>("NorgesfeltExport", any_object_decoder("NorgesfeltExport"));
    table.set_body("export_norgesfelt_xlsx", [](Invocation& call) -> Outcome {
        return answer_path(blocking(call.app, [&] {
            return call.app.dialogs().save_file({"Lagre Norgesfelt", {}, "norgesfelt.xls", {}, nullptr});
        }));
    });
    TaskShell shell(table);
    shell.scripted().answer = [](const std::string&) { return std::filesystem::path("/tmp/norgesfelt.xls"); };
    shell.send(shell.main, 1, "export_norgesfelt_xlsx", {{"export", Json::object()}});
    ASSERT_TRUE(shell.pump_until([&] { return !shell.main.replies().empty(); }));
    EXPECT_EQ(shell.scripted().opened(), std::vector<std::string>{"save Lagre Norgesfelt @none"});
    EXPECT_EQ(shell.main.replies(), std::vector<std::string>{"1:ok:\"/tmp/norgesfelt.xls\""});
}
