// A real GTK shell in this process (under Xvfb) over a command table whose bodies the tests
// set, for the window tests of tasks, dialogs and printing. One shell serves the whole test
// binary (web contexts and windows are not torn down); each test sets the bodies it calls
// before calling them. Exit requests are recorded instead of ending the process.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "shell_harness.hpp"

namespace qv::testing {

class AsyncShell {
public:
    static AsyncShell& get() {
        static AsyncShell* shell = new AsyncShell();
        return *shell;
    }
    CommandTable& table() { return table_; }
    GtkShell& shell() { return *shell_; }
    WebKitWebView* view(std::string_view label) { return shell_->window_handle(label)->view(); }
    GtkWindow* window(std::string_view label) { return shell_->window_handle(label)->gtk_window(); }
    const TempHome& home() const { return home_; }
    std::vector<int> exits;

private:
    AsyncShell() {
        register_empty_states(states_);
        if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("no display");
        shell_ = std::make_unique<GtkShell>(states_, table_);
        shell_->set_exit_handler([this](int code) { exits.push_back(code); });
        auto started = shell_->start(&setup_app);
        if (!started) throw std::runtime_error(started.error());
        for (auto label : {"main", "storskjerm"})
            if (!wait_for_page(view(label))) throw std::runtime_error("page did not load");
    }
    TempHome home_;
    StateRegistry states_;
    CommandTable table_;
    std::unique_ptr<GtkShell> shell_;
};

// Pumps the main loop until a visible top-level window of this type (or a subtype) exists.
inline GtkWindow* wait_for_toplevel(GType type, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    GtkWindow* found = nullptr;
    pump_until(
        [&] {
            GList* all = gtk_window_list_toplevels();
            for (GList* it = all; it; it = it->next) {
                if (G_TYPE_CHECK_INSTANCE_TYPE(it->data, type) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
                    found = GTK_WINDOW(it->data);
            }
            g_list_free(all);
            return found != nullptr;
        },
        timeout);
    return found;
}

// Pumps the main loop for a while, letting anything that is free to run do so.
inline void pump_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    pump_until([&] { return std::chrono::steady_clock::now() >= end; }, span + std::chrono::seconds(1));
}

}  // namespace qv::testing
