// The GTK shell can be destroyed cleanly and built again in the same process: its windows
// and web views go with it, and work it had posted to the main loop does not outlive it.
#include <gtest/gtest.h>

#include <map>

#include "shell/gobject_ptr.hpp"
#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

guint toplevel_count() {
    GList* all = gtk_window_list_toplevels();
    const guint count = g_list_length(all);
    g_list_free(all);
    return count;
}

}  // namespace

TEST(ShellLifetime, AShellGoesWithItsWindowsAndASecondStartsInTheSameProcess) {
    TempHome home;
    start_shell_display();
    const guint before = toplevel_count();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        StateRegistry states;
        auto shell = start_shell(states);
        auto* view = shell->window_handle("main")->view();
        ASSERT_TRUE(wait_for_page(view));
        auto version = run_page_script(view, "return await window.quorvalindeDesktop.getVersion();");
        ASSERT_TRUE(version.ok()) << version.error();
        EXPECT_EQ(toplevel_count(), before + 2);

        gpointer main_window = shell->window_handle("main")->gtk_window();
        gpointer main_view = view;
        g_object_add_weak_pointer(G_OBJECT(main_window), &main_window);
        g_object_add_weak_pointer(G_OBJECT(main_view), &main_view);
        // The page's channels are let go with the window: no message to them may reach the
        // window's freed handle, and each can be registered afresh.
        GObjectPtr<WebKitUserContentManager> content =
            GObjectPtr<WebKitUserContentManager>::ref(webkit_web_view_get_user_content_manager(view));
        // Work posted just before the shell goes must find it gone, not run on freed memory.
        bool late_step_ran = false;
        shell->main_queue().post([&] { late_step_ran = true; });
        shell.reset();
        const guint received = g_signal_lookup("script-message-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
        for (const char* channel : {"quorvalinde", "quorvalindeTheme"}) {
            SCOPED_TRACE(channel);
            EXPECT_FALSE(g_signal_has_handler_pending(content.get(), received, g_quark_from_string(channel), FALSE));
            EXPECT_TRUE(webkit_user_content_manager_register_script_message_handler(content.get(), channel));
        }

        EXPECT_EQ(toplevel_count(), before);
        EXPECT_TRUE(pump_until([&] { return main_window == nullptr && main_view == nullptr; }))
            << "the window or its web view was not released";
        for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
        EXPECT_FALSE(late_step_ran);
    }
}

// The windows' pages are asked for before the setup runs, so that their web processes start
// meanwhile; a failed setup still ends the start with its text.
TEST(ShellLifetime, BothPagesAreLoadingWhileTheSetupRunsAndAFailedSetupEndsTheStart) {
    TempHome home;
    start_shell_display();
    struct Case {
        std::string name;
        Status outcome;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"setup succeeds", Status{}, ""},
        {"setup fails", error("disk gone"), "setup hook failed: disk gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateRegistry states;
        register_empty_states(states);
        auto shell = std::make_unique<GtkShell>(states, command_table());
        std::map<std::string, std::pair<bool, std::string>> seen;
        const Status started = shell->start([&](AppHandle& app) -> Status {
            for (const char* label : {"main", "storskjerm"}) {
                auto* view = shell->window_handle(label)->view();
                const char* uri = webkit_web_view_get_uri(view);
                seen[label] = {webkit_web_view_is_loading(view) != FALSE, uri ? uri : ""};
            }
            if (c.outcome) return setup_app(app);
            return c.outcome;
        });
        for (const char* label : {"main", "storskjerm"}) {
            SCOPED_TRACE(label);
            EXPECT_TRUE(seen[label].first);
            EXPECT_EQ(seen[label].second, "quorvalinde://app/index.html");
        }
        if (c.error.empty()) {
            ASSERT_TRUE(started) << started.error();
            EXPECT_TRUE(wait_for_page(shell->window_handle("main")->view()));
        } else {
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error(), c.error);
        }
    }
}
