// The desktop shell on GTK 3 and WebKitGTK: the two windows from the configuration, each
// with one web view on the quorvalinde:// scheme, a shared persistent web context, the page
// API injected into every document, and the command bridge to dispatch_invoke.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "commands/framework_commands.hpp"
#include "common/result.hpp"
#include "config/app_config.hpp"
#include "shell/app_handle.hpp"
#include "shell/dialogs.hpp"
#include "shell/main_queue.hpp"

namespace qv {

using SetupHook = std::function<Status(AppHandle&)>;
class GtkShell;

// Placeholder dialog service: answers "cancelled" until the native dialogs are built.
class CancellingDialogs : public Dialogs {
public:
    std::optional<std::filesystem::path> open_file(const OpenFileRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> save_file(const SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> pick_folder(const FolderRequest&) override { return std::nullopt; }
    bool ask(const QuestionRequest&) override { return false; }
};

class GtkWindowHandle : public WindowHandle {
public:
    GtkWindowHandle(GtkShell& shell, const config::WindowConfig& config);
    std::string label() const override { return std::string(config_.label); }
    Status show() override {
        gtk_widget_show_all(GTK_WIDGET(window_));
        return {};
    }
    Status hide() override {
        gtk_widget_hide(GTK_WIDGET(window_));
        return {};
    }
    Status focus() override {
        gtk_window_present(window_);
        return {};
    }
    void set_event_hook(WindowEventHook hook) override { hook_ = std::move(hook); }

    WebKitWebView* view() const { return view_; }
    GtkWindow* gtk_window() const { return window_; }
    WebKitUserContentManager* content_manager() const { return content_; }
    void load_start_page();
    // Sends one message text to the current document's bridge (main thread only).
    void deliver(const std::string& message);

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer);

    GtkShell& shell_;
    config::WindowConfig config_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WindowEventHook hook_;
};

class GtkShell : public AppHandle {
public:
    GtkShell(StateRegistry& states, const CommandTable& commands) : states_(states), commands_(commands) {}

    StateRegistry& states() override { return states_; }
    WindowHandle* window(std::string_view label) override {
        for (auto& w : windows_) {
            if (w->label() == label) return w.get();
        }
        return nullptr;
    }
    Dialogs& dialogs() override { return dialogs_; }
    void emit(std::string_view event, const Json& payload) override;
    void request_exit(int code) override {
        main_queue_.post([this, code] {
            exit_code_ = code;
            gtk_main_quit();
        });
    }

    // Creates the web context and both windows, runs the setup hook, then loads the pages.
    Status start(const SetupHook& setup);
    // Runs the event loop until an exit is requested; answers the exit code.
    int run();
    GtkWindowHandle* window_handle(std::string_view label) {
        return static_cast<GtkWindowHandle*>(window(label));
    }
    void handle_page_message(GtkWindowHandle& from, const std::string& text);
    WebKitWebContext* context() const { return context_; }
    MainQueue& main_queue() { return main_queue_; }

private:
    StateRegistry& states_;
    const CommandTable& commands_;
    CancellingDialogs dialogs_;
    InlineTaskRunner tasks_;
    EventListeners listeners_;
    MainQueue main_queue_;
    WebKitWebContext* context_ = nullptr;
    std::vector<std::unique_ptr<GtkWindowHandle>> windows_;
    int exit_code_ = 0;
};


// Runs the program's window event loop and answers the exit code. Start-up failures are
// written to standard error and answered as 101.
int run_gtk_shell(StateRegistry& states, const CommandTable& commands, SetupHook setup);

}  // namespace qv
