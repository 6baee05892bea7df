// The desktop shell on GTK 3 and WebKitGTK: the two windows from the configuration, each
// with one web view on the quorvalinde:// scheme, a shared persistent web context, the page
// API injected into every document, the command bridge to dispatch_invoke with the task
// runtime, the main queue with its hold rule, the native dialogs, the pages' script dialogs
// and web-view printing.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gobject_ptr.hpp"
#include "commands/dispatch.hpp"
#include "commands/framework_commands.hpp"
#include "common/result.hpp"
#include "config/app_config.hpp"
#include "app_api/app_handle.hpp"
#include "runtime/task_runtime.hpp"
#include "app_api/dialogs.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/main_queue.hpp"
#include "shell/message_shelf.hpp"
#include "shell/page_bridge.hpp"

namespace qv {

using SetupHook = std::function<Status(AppHandle&)>;
class GtkShell;

class GtkWindowHandle : public WindowHandle, public PageWindow {
public:
    GtkWindowHandle(GtkShell& shell, const config::WindowConfig& config);
    // Disconnects the window's signals and destroys its GTK window and web view.
    ~GtkWindowHandle() override;
    GtkWindowHandle(const GtkWindowHandle&) = delete;
    GtkWindowHandle& operator=(const GtkWindowHandle&) = delete;
    std::string label() const override { return std::string(config_.label); }
    Status show() override;
    Status hide() override;
    Status focus() override;
    void set_event_hook(WindowEventHook hook) override { hook_ = std::move(hook); }
    void* native_handle() override { return window_; }
    Result<OneSlotReceiver<PrintOutcome>> print_dialog(const PageLayout& layout) override;
    Result<OneSlotReceiver<PrintOutcome>> print_to_pdf(const PdfRequest& request) override;

    // PageWindow
    WindowHandle& handle() override { return *this; }
    std::uint64_t document() const override { return document_.load(); }
    // Sends one message text to the current document's bridge (main thread only).
    void deliver(const std::string& message) override;
    // The same, keeping the message's buffer as the argument's text.
    void deliver_text(PageText&& message) override;

    // Null once the window has been destroyed.
    WebKitWebView* view() const { return view_; }
    GtkWindow* gtk_window() const { return window_; }
    WebKitUserContentManager* content_manager() const { return content_.get(); }
    void load_start_page();
    // Main thread: takes the message shelved for the current document under token.
    std::shared_ptr<ShelvedMessage> take_shelved(std::string_view token) { return shelf_.take(token); }
    // Main thread: while the main queue holds work back, queues a close request of the
    // window behind it and answers true; answers false when it may be handled now.
    bool hold_close_request();

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void on_theme(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer);
    CloseDecision decide_close();
    Result<OneSlotReceiver<PrintOutcome>> start_print(std::function<void(OneSlotSender<PrintOutcome>)> step);

    GtkShell& shell_;
    config::WindowConfig config_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GObjectPtr<WebKitUserContentManager> content_;
    WindowEventHook hook_;
    std::atomic<std::uint64_t> document_{0};
    MessageShelf shelf_;
};

class GtkShell : public AppHandle {
public:
    GtkShell(StateRegistry& states, const CommandTable& commands)
        : states_(states), commands_(commands), dialogs_(main_queue_), bridge_(commands, *this, tasks_, main_queue_) {}
    // Destroys both windows and releases the web context. Main thread; tasks still running
    // are waited for.
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    StateRegistry& states() override { return states_; }
    WindowHandle* window(std::string_view label) override {
        for (auto& w : windows_) {
            if (w->label() == label) return w.get();
        }
        return nullptr;
    }
    Dialogs& dialogs() override { return dialogs_; }
    void emit(std::string_view event, const Json& payload) override;
    // The exit is a main-thread step: it waits out a running synchronous command, then ends
    // the process at once, without waiting for running tasks.
    void request_exit(int code) override {
        main_queue_.post([this, code] {
            exit_code_ = code;
            exit_(code);
        });
    }
    void run_on_main(std::function<void()> step) override { main_queue_.run_and_wait(step); }
    void run_blocking(std::function<void()> step) override { tasks_.run_blocking(step); }
    Status start_blocking(std::function<void()> work) override { return tasks_.start_blocking(std::move(work)); }
    // For tests that run the shell inside their own process: replaces ending the process.
    void set_exit_handler(std::function<void(int)> handler) { exit_ = std::move(handler); }

    // Creates the web context and both windows, runs the setup hook, then loads the pages.
    Status start(const SetupHook& setup);
    // Runs the event loop until an exit is requested; answers the exit code.
    int run();
    GtkWindowHandle* window_handle(std::string_view label) {
        return static_cast<GtkWindowHandle*>(window(label));
    }
    void handle_page_message(GtkWindowHandle& from, const std::string& text);
    // The window showing view, or null.
    GtkWindowHandle* window_of_view(WebKitWebView* view);
    WebKitWebContext* context() const { return context_.get(); }
    MainQueue& main_queue() { return main_queue_; }
    PageBridge& bridge() { return bridge_; }

private:
    StateRegistry& states_;
    const CommandTable& commands_;
    MainQueue main_queue_;
    TaskRuntime tasks_;
    GtkDialogs dialogs_;
    PageBridge bridge_;
    std::function<void(int)> exit_ = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };
    GObjectPtr<WebKitWebContext> context_;
    std::vector<std::unique_ptr<GtkWindowHandle>> windows_;
    int exit_code_ = 0;
};


// Runs the program's window event loop and answers the exit code. Start-up failures are
// written to standard error and answered as 101.
int run_gtk_shell(StateRegistry& states, const CommandTable& commands, SetupHook setup);

}  // namespace qv
