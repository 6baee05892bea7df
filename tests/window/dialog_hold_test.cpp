// Native GTK dialogs in the real shell: a synchronous command's dialog holds back every other
// request until the command has returned; a task's dialogs and questions open over the
// window whose page asked, with the question's own button labels.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "async_fixture.hpp"
#include "dialog_answerer.hpp"
#include "runtime/steps.hpp"

// Xlib defines macros (None, Status, Bool) that clash with C++ headers, so it comes last.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>

// Last: X11 defines names (Status, None) that the program's own headers use.
#include "close_requests.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

std::string quoted(const std::string& text) { return Json(text).dump(); }

}  // namespace

TEST(DialogHold, SynchronousSaveDialogLetsNoSecondRequestInWhileOpen) {
    auto& fx = AsyncShell::get();
    std::atomic<bool> export_running{false};
    std::atomic<int> path_calls{0};
    std::atomic<int> path_calls_while_export{0};
    fx.table().set_body("export_local_backup", [&](Invocation& call) -> Outcome {
        export_running = true;
        auto chosen = call.app.dialogs().save_file({"Lagre sikkerhetskopi", {{"Database", {"db"}}}, "kopi.db", {}, nullptr});
        export_running = false;
        return chosen ? Json(chosen->string()) : Json(nullptr);
    });
    fx.table().set_body("local_database_path", [&](Invocation&) -> Outcome {
        ++path_calls;
        if (export_running) ++path_calls_while_export;
        return Json("/db");
    });

    int calls_while_open = -1;
    const auto folder = fx.home().path();
    DialogAnswerer answerer{GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWindow* dialog) {
                                calls_while_open = path_calls.load();
                                EXPECT_EQ(gtk_window_get_transient_for(dialog), nullptr) << "a synchronous command's dialog has no owner";
                                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
                                gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "kopi.db");
                                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
                            }};
    // The second request comes from the other window while the dialog is open.
    answerer.on_seen = [&] {
        webkit_web_view_call_async_javascript_function(
            fx.view("storskjerm"), "window.__second = window.quorvalindeDesktop.invoke('local_database_path', {});",
            -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    answerer.start();
    auto* main_view = fx.view("main");
    auto started = run_page_script(main_view, R"JS(
        window.__order = [];
        const d = window.quorvalindeDesktop;
        window.__done = d.invoke('export_local_backup', {}).then((v) => window.__order.push(['export', v]),
                                                                  (e) => window.__order.push(['export failed', e]));
        return true;)JS");
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(pump_until([&] { return answerer.answered; }));
    auto second = run_page_script(fx.view("storskjerm"), "return await window.__second;");
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*second, "\"/db\"");
    auto order = run_page_script(main_view, "await window.__done; return window.__order;");
    ASSERT_TRUE(order.ok()) << order.error();

    EXPECT_EQ(calls_while_open, 0) << "a request was dispatched while the dialog was open";
    EXPECT_EQ(path_calls_while_export.load(), 0);
    EXPECT_EQ(path_calls.load(), 1);
    EXPECT_EQ(*order, "[[\"export\"," + quoted((folder / "kopi.db").string()) + "]]");
}

// A task's folder dialog opens over the calling window; the main loop goes on meanwhile.
// A task's yes/no question carries its own button labels and answers the chosen button.
TEST(DialogHold, TaskDialogsOpenOverTheCallingWindow) {
    auto& fx = AsyncShell::get();
    fx.table().set_body("choose_megalink_folder", [](Invocation& call) -> Outcome {
        auto chosen = call.app.dialogs().pick_folder({"Velg Megalink-mappe", {}, call.window});
        return chosen ? Json(chosen->string()) : Json(nullptr);
    });
    fx.table().set_body("clear_megalink_folder", [](Invocation& call) -> Outcome {
        return Json(call.app.dialogs().ask(
            {"Tøm mappe", "Vil du tømme " + call.text("expectedFolder") + "?", true, "Tøm mappe", "Avbryt", call.window}));
    });

    GtkWindow* big_screen = fx.window("storskjerm");
    GtkWindow* folder_owner = nullptr;
    DialogAnswerer folder{GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWindow* dialog) {
                              folder_owner = gtk_window_get_transient_for(dialog);
                              gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                          }};
    folder.open_for = std::chrono::milliseconds(50);
    folder.start();
    auto chosen = run_page_script(fx.view("storskjerm"), R"JS(
        const d = window.quorvalindeDesktop;
        const chosen = d.invoke('choose_megalink_folder', {test: true, remember: false});
        const meanwhile = await d.getVersion();  // answered while the dialog is open
        return [meanwhile, await chosen];)JS");
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    EXPECT_EQ(*chosen, "[\"0.229.0\",null]");
    EXPECT_EQ(folder_owner, big_screen);

    struct Case {
        gint response;
        const char* expected;
    };
    for (const Case c : {Case{GTK_RESPONSE_YES, "true"}, Case{GTK_RESPONSE_NO, "false"}}) {
        std::string yes_label, no_label, text;
        GtkWindow* owner = nullptr;
        DialogAnswerer question{GTK_TYPE_MESSAGE_DIALOG, [&](GtkWindow* dialog) {
                                    owner = gtk_window_get_transient_for(dialog);
                                    yes_label = gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES)));
                                    no_label = gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO)));
                                    gchar* shown = nullptr;
                                    g_object_get(dialog, "text", &shown, nullptr);
                                    text = shown ? shown : "";
                                    g_free(shown);
                                    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
                                }};
        question.open_for = std::chrono::milliseconds(50);
        question.start();
        auto cleared = run_page_script(fx.view("main"),
                                       "return await window.quorvalindeDesktop.invoke('clear_megalink_folder', "
                                       "{expectedFolder: '/mnt/megalink'});");
        ASSERT_TRUE(cleared.ok()) << cleared.error();
        EXPECT_EQ(*cleared, c.expected);
        EXPECT_EQ(owner, fx.window("main"));
        EXPECT_EQ(yes_label, "Tøm mappe");
        EXPECT_EQ(no_label, "Avbryt");
        EXPECT_EQ(text, "Vil du tømme /mnt/megalink?");
    }
}

// A close request that reaches a window while a synchronous command's dialog is open is
// handled only after the command has returned: the big screen stays shown until then, and is
// hidden after. The request comes as a window manager sends it (a WM_DELETE_WINDOW client
// message, which GTK itself would drop during the dialog's modal grab), and as a delete event
// emitted on the window directly.
TEST(DialogHold, CloseRequestWaitsForTheSynchronousCommand) {
    auto& fx = AsyncShell::get();
    fx.table().set_body("import_local_backup", [](Invocation& call) -> Outcome {
        auto chosen = call.app.dialogs().open_file({"Velg sikkerhetskopi", {{"Database", {"db"}}}, {}, nullptr});
        return chosen ? Json(chosen->string()) : Json(nullptr);
    });
    GtkWindow* big_screen = fx.window("storskjerm");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    const auto cases = held_close_requests(display, big_screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(fx.shell().window_handle("storskjerm")->show().ok());
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(GTK_WIDGET(big_screen)); }));

        bool visible_while_open = false;
        bool close_was_held = false;
        DialogAnswerer answerer{GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWindow* dialog) {
                                    visible_while_open = gtk_widget_get_visible(GTK_WIDGET(big_screen));
                                    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                                }};
        // The dialog is answered once the close request waits behind the command (or, should
        // it never arrive there, after a while; the window then stays shown).
        answerer.open_for = std::chrono::milliseconds(5000);
        std::size_t waiting_before = 0;
        answerer.on_seen = [&] {
            waiting_before = fx.shell().main_queue().waiting_steps();
            c.send();
        };
        answerer.answer_now = [&] {
            if (fx.shell().main_queue().waiting_steps() > waiting_before) close_was_held = true;
            return close_was_held;
        };
        answerer.start();
        auto reply = run_page_script(fx.view("main"),
                                     "return await window.quorvalindeDesktop.invoke('import_local_backup', {});");
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(*reply, "null");
        EXPECT_TRUE(answerer.answered);
        EXPECT_TRUE(close_was_held) << "the close request did not wait behind the command";
        EXPECT_TRUE(visible_while_open) << "the close request was handled inside the synchronous command";
        EXPECT_TRUE(pump_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(big_screen)); }, std::chrono::seconds(5)))
            << "the close request was lost";
        EXPECT_NE(fx.shell().window_handle("storskjerm")->view(), nullptr) << "the big screen is only hidden";
    }
    XCloseDisplay(display);
}
