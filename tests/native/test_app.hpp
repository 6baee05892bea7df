// A recording AppHandle for native tests: the process-wide states over a temporary data
// folder, two recording windows, dialogs that answer from a script, recorded events and exits;
// and helpers that send one command through the real table, or one message text through the
// real page bridge, and answer its reply as the page receives it.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "main/module_registration.hpp"
#include "commands/dispatch.hpp"
#include "local_store/schema.hpp"
#include "app_api/app_handle.hpp"
#include "app_api/dialogs.hpp"
#include "shell/main_queue.hpp"
#include "shell/page_bridge.hpp"
#include "support/temp_folder.hpp"

namespace qv::testing {

class RecordingWindow : public WindowHandle {
public:
    RecordingWindow(std::string label, bool visible) : label_(std::move(label)), visible(visible) {}
    std::string label() const override { return label_; }
    Status show() override {
        visible = true;
        calls.push_back("show");
        return {};
    }
    Status hide() override {
        visible = false;
        calls.push_back("hide");
        return {};
    }
    Status focus() override {
        calls.push_back("focus");
        return {};
    }
    void set_event_hook(WindowEventHook h) override { hook = std::move(h); }

    bool visible;
    std::vector<std::string> calls;
    WindowEventHook hook;

private:
    std::string label_;
};

// Dialog answers taken in order; an empty script answers "cancelled".
class ScriptedAnswers : public Dialogs {
public:
    std::deque<std::optional<std::filesystem::path>> paths;
    std::deque<bool> answers;
    std::vector<std::string> asked;

    std::optional<std::filesystem::path> open_file(const OpenFileRequest& r) override { return next_path("open:" + r.title); }
    std::optional<std::filesystem::path> save_file(const SaveFileRequest& r) override { return next_path("save:" + r.title); }
    std::optional<std::filesystem::path> pick_folder(const FolderRequest& r) override { return next_path("folder:" + r.title); }
    bool ask(const QuestionRequest& r) override {
        asked.push_back("ask:" + r.title);
        if (answers.empty()) return false;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }

private:
    std::optional<std::filesystem::path> next_path(std::string what) {
        asked.push_back(std::move(what));
        if (paths.empty()) return std::nullopt;
        auto p = paths.front();
        paths.pop_front();
        return p;
    }
};

class TestApp : public AppHandle {
public:
    // States registered as at run time, with the database created in a fresh data folder.
    TestApp() {
        register_empty_states(registry_);
        data_folder_ = folder_.path() / "no.quorvalinde.test";
        std::filesystem::create_directories(data_folder_);
        if (auto ready = init_local_database(database_path()); !ready) throw std::runtime_error(ready.error());
        registry_.manage<DatabasePath>(DatabasePath{database_path()});
        registry_.manage<LocalResetGate>();
    }

    StateRegistry& states() override { return registry_; }
    WindowHandle* window(std::string_view label) override {
        if (label == "main") return &main_window;
        if (label == "storskjerm") return &big_screen;
        return nullptr;
    }
    Dialogs& dialogs() override { return scripted; }
    void emit(std::string_view event, const Json& payload) override {
        events.emplace_back(std::string(event), payload);
    }
    void request_exit(int code) override { exit_requests.push_back(code); }

    std::filesystem::path data_folder() const { return data_folder_; }
    std::filesystem::path database_path() const { return data_folder_ / "quorvalinde.db"; }

    // Sends one command through the real command table and answers its reply.
    Outcome call(const std::string& name, const Json& args = Json::object(), WindowHandle* from = nullptr) {
        InlineTaskRunner tasks;
        std::optional<Outcome> reply;
        CommandRequest request{name, args, from ? from : &main_window, {}};
        dispatch_invoke(command_table(), *this, tasks, std::move(request), [&](Outcome o) { reply.emplace(std::move(o)); });
        if (!reply) throw std::runtime_error("no reply for " + name);
        // The value as the page receives it: written out as the bridge writes it, read back.
        if (reply->ok()) {
            auto written = write_json(reply->value());
            if (!written) return std::move(written).take_error();
            return Json::parse(*written);
        }
        return std::move(*reply);
    }

    // Hands one message text to the real page bridge, as the shell hands it what a page of
    // main posted, and answers the reply that reached the page (nothing when none did).
    std::optional<Outcome> send_page_text(const std::string& text) {
        struct Page : PageWindow {
            explicit Page(WindowHandle& window) : window(window) {}
            WindowHandle& handle() override { return window; }
            std::uint64_t document() const override { return 1; }
            void deliver(const std::string& message) override { delivered.push_back(message); }
            WindowHandle& window;
            std::vector<std::string> delivered;
        } page(main_window);
        MainQueue queue([] {});
        InlineTaskRunner tasks;
        PageBridge bridge(command_table(), *this, tasks, queue);
        bridge.receive(page, text, true);
        queue.drain();
        if (page.delivered.empty()) return std::nullopt;
        const Json reply = Json::parse(page.delivered.front());
        if (reply["ok"].get<bool>()) return Outcome(reply["value"]);
        return Outcome(error(reply["error"].get<std::string>()));
    }

    RecordingWindow main_window{"main", true};
    RecordingWindow big_screen{"storskjerm", false};
    ScriptedAnswers scripted;
    std::vector<std::pair<std::string, Json>> events;
    std::vector<int> exit_requests;

private:
    TempFolder folder_;
    StateRegistry registry_;
    std::filesystem::path data_folder_;
};

}  // namespace qv::testing
