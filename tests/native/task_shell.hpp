// The task suites' shell: the shared TestApp run as the shell, with the real page bridge,
// main queue and task runtime, a main queue pumped by hand on the test thread, the shared
// recording windows that keep what reaches their page, and dialogs that are started on the
// main thread and answer from a script. A dialog asked on the main thread (by a synchronous
// command) runs the test's while_open hook in its place: that is the dialog's nested loop, in
// which the test sends further requests and pumps the queue.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_api/dialogs.hpp"
#include "commands/command_table.hpp"
#include "runtime/task_runtime.hpp"
#include "shell/main_queue.hpp"
#include "support/test_app.hpp"

namespace qv::testing {

// Dialogs started on the main thread; records "kind title @owner" in the order they open.
class MainThreadDialogs : public Dialogs {
public:
    explicit MainThreadDialogs(MainQueue& queue) : queue_(queue) {}

    std::function<void(const std::string& opened)> while_open;  // for dialogs of synchronous commands
    // The user's answer to a dialog, by what was opened; unset: cancelled (a question: no).
    std::function<std::optional<std::filesystem::path>(const std::string& opened)> answer;

    std::optional<std::filesystem::path> open_file(const OpenFileRequest& r) override { return path_dialog("open", r.title, r.owner); }
    std::optional<std::filesystem::path> save_file(const SaveFileRequest& r) override { return path_dialog("save", r.title, r.owner); }
    std::optional<std::filesystem::path> pick_folder(const FolderRequest& r) override { return path_dialog("folder", r.title, r.owner); }
    bool ask(const QuestionRequest& r) override { return path_dialog("ask", r.title, r.owner).has_value(); }

    std::vector<std::string> opened() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return opened_;
    }

private:
    std::optional<std::filesystem::path> path_dialog(const std::string& kind, const std::string& title, WindowHandle* owner) {
        std::string what = kind + " " + title + " @" + (owner ? owner->label() : "none");
        if (queue_.on_main_thread()) {
            record(what);
            if (while_open) while_open(what);
        } else {
            queue_.run_and_wait([&] { record(what); });  // started by a main-thread step
        }
        return answer ? answer(what) : std::nullopt;
    }
    void record(const std::string& what) {
        std::lock_guard<std::mutex> hold(mutex_);
        opened_.push_back(what);
    }

    MainQueue& queue_;
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

// A latch a body waits on until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

class TaskShell {
public:
    explicit TaskShell(const CommandTable& table) : queue_([] {}), dialogs_(queue_), app_(TestApp::before_setup) {
        app_.use_dialogs(dialogs_);
        app_.run_as_shell(table, queue_, runtime_);
    }
    // A test that stopped early may leave tasks waiting on the main thread: let them end.
    ~TaskShell() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        do {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (queue_.waiting_steps() > 0 && std::chrono::steady_clock::now() < deadline);
    }

    // Sends a page request as the page API of window's current document would.
    void send(RecordingWindow& from, std::int64_t id, const std::string& command, const Json& args = Json::object()) {
        send_as(from, from.page_id(), id, command, args);
    }
    void send_as(RecordingWindow& from, const std::string& page_id, std::int64_t id, const std::string& command,
                 const Json& args) {
        Json message = {{"pageId", page_id}, {"kind", "invoke"}, {"id", id}, {"cmd", command}, {"args", args}};
        bridge().receive(from, message.dump(), true);
    }
    // A channel reference as the page API's Channel writes it.
    static std::string channel_ref(const RecordingWindow& page, std::int64_t channel) {
        return "__QUORVALINDE_CHANNEL__:" + page.page_id() + ":" + std::to_string(channel);
    }

    void pump() { queue_.drain(); }
    // Pumps the main queue until done() holds; fails the test after a generous time.
    bool pump_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "timed out waiting";
                return false;
            }
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pump();
        return true;
    }
    // Waits, without pumping, until count steps wait in the main queue.
    bool steps_waiting(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (queue_.waiting_steps() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "timed out waiting for a main-thread step";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The exit requests the main thread has taken up (read on the test thread, which is it).
    std::vector<int> exits() const { return app_.exit_requests; }
    MainQueue& queue() { return queue_; }
    PageBridge& bridge() { return app_.bridge(); }
    MainThreadDialogs& scripted() { return dialogs_; }
    TestApp& app() { return app_; }

private:
    MainQueue queue_;
    MainThreadDialogs dialogs_;
    TestApp app_;
    TaskRuntime runtime_;  // first to go: its tasks still find the app, the bridge and the queue

public:
    RecordingWindow& main = app_.main_window;
    RecordingWindow& big_screen = app_.big_screen;
};

}  // namespace qv::testing
