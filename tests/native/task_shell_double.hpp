// A test double of the desktop shell for the task runtime: the real page bridge, main
// queue and task runtime, with a main queue pumped by hand on the test thread, the shared
// recording windows with a page that keeps what reaches it, and dialogs that are started on the main thread and
// answer from a script. A dialog asked on the main thread (by a synchronous command) runs
// the test's while_open hook in its place: that is the dialog's nested loop, in which the
// test sends further requests and pumps the queue.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.hpp"
#include "main/module_registration.hpp"
#include "runtime/task_runtime.hpp"
#include "app_api/app_handle.hpp"
#include "app_api/dialogs.hpp"
#include "shell/main_queue.hpp"
#include "shell/page_bridge.hpp"
#include "host/recording_window.hpp"

namespace qv::testing {

class PageBridgeDouble;

// The test host's recording window with a page: what reaches the page is kept.
class DoubleWindow : public test_host::RecordingWindow, public PageWindow {
public:
    DoubleWindow(std::string label, PageBridgeDouble& shell) : RecordingWindow(std::move(label), true), shell_(shell) {}

    WindowHandle& handle() override { return *this; }
    std::uint64_t document() const override { return document_.load(); }
    void deliver(const std::string& text) override {
        std::lock_guard<std::mutex> hold(mutex_);
        delivered_.push_back(Json::parse(text));
    }

    // The page id the current document's page API uses.
    std::string page_id() const { return label() + "-page-" + std::to_string(document_.load()); }
    // Loads a new document: a new page id, and nothing more for the old one.
    void reload();

    std::vector<Json> delivered() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return delivered_;
    }
    // The replies that reached the page, in order of arrival: "id:ok:value-or-error".
    std::vector<std::string> replies() const {
        std::vector<std::string> out;
        for (const auto& m : delivered()) {
            if (m["kind"] != "reply") continue;
            const std::string body = m["ok"].get<bool>() ? m["value"].dump() : m["error"].get<std::string>();
            out.push_back(std::to_string(m["id"].get<std::int64_t>()) + (m["ok"].get<bool>() ? ":ok:" : ":error:") + body);
        }
        return out;
    }

private:
    PageBridgeDouble& shell_;
    std::atomic<std::uint64_t> document_{1};
    mutable std::mutex mutex_;
    std::vector<Json> delivered_;
};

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

class PageBridgeDouble : public AppHandle {
public:
    explicit PageBridgeDouble(const CommandTable& table)
        : queue_([] {}), dialogs_(queue_), bridge_(table, *this, runtime_, queue_) {}
    // A test that stopped early may leave tasks waiting on the main thread: let them end.
    ~PageBridgeDouble() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        do {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (queue_.waiting_steps() > 0 && std::chrono::steady_clock::now() < deadline);
    }

    StateRegistry& states() override { return states_; }
    WindowHandle* window(std::string_view label) override {
        if (label == "main") return &main;
        if (label == "storskjerm") return &big_screen;
        return nullptr;
    }
    Dialogs& dialogs() override { return dialogs_; }
    void emit(std::string_view event, const Json& payload) override { bridge_.emit(event, payload); }
    void request_exit(int code) override {
        queue_.post([this, code] {
            std::lock_guard<std::mutex> hold(mutex_);
            exits_.push_back(code);
        });
    }
    void run_on_main(std::function<void()> step) override { queue_.run_and_wait(step); }
    void run_blocking(std::function<void()> step) override { runtime_.run_blocking(step); }

    // Sends a page request as the page API of window's current document would.
    void send(DoubleWindow& from, std::int64_t id, const std::string& command, const Json& args = Json::object()) {
        send_as(from, from.page_id(), id, command, args);
    }
    void send_as(DoubleWindow& from, const std::string& page_id, std::int64_t id, const std::string& command,
                 const Json& args) {
        Json message = {{"pageId", page_id}, {"kind", "invoke"}, {"id", id}, {"cmd", command}, {"args", args}};
        bridge_.receive(from, message.dump(), true);
    }
    // A channel reference as the page API's Channel writes it.
    static std::string channel_ref(const DoubleWindow& page, std::int64_t channel) {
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

    std::vector<int> exits() {
        std::lock_guard<std::mutex> hold(mutex_);
        return exits_;
    }
    MainQueue& queue() { return queue_; }
    PageBridge& bridge() { return bridge_; }
    MainThreadDialogs& scripted() { return dialogs_; }

private:
    StateRegistry states_;
    MainQueue queue_;
    MainThreadDialogs dialogs_;

public:
    DoubleWindow main{"main", *this};
    DoubleWindow big_screen{"storskjerm", *this};

private:
    TaskRuntime runtime_;
    PageBridge bridge_;
    std::mutex mutex_;
    std::vector<int> exits_;
};

inline void DoubleWindow::reload() {
    ++document_;
    shell_.bridge().document_changed(*this);
}

}  // namespace qv::testing
