// TestApp: the one AppHandle double of the native suites, the helper programs, the benchmarks
// and the page-test host. It holds the process-wide states over a temporary data folder (or
// only the start-up states, as before setup runs, or the states over an existing database),
// the two recording windows labelled as the program's windows ("main" visible, "storskjerm"
// hidden) and scripted dialogs (or dialogs the test sets).
//
// Alone it runs every step in place and records events and exit requests; helpers send one
// command through the real table, or one message text through the real page bridge, and
// answer its reply as the page receives it. Run as the shell (run_as_shell) it has the
// shell's own page bridge over a command table: main-thread steps and exit requests go
// through the main queue, blocking work to the task runtime's pool, and events through the
// bridge to the pages that listen, where each window keeps what reached it.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "config/app_config.hpp"
#include "main/module_registration.hpp"
#include "commands/dispatch.hpp"
#include "local_store/schema.hpp"
#include "app_api/app_handle.hpp"
#include "app_api/dialogs.hpp"
#include "shell/main_queue.hpp"
#include "shell/page_bridge.hpp"
#include "runtime/task_runtime.hpp"
#include "support/recording_window.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_folder.hpp"

namespace qv::testing {

class TestApp : public AppHandle {
public:
    // Only the empty start-up states, no database: as the shell hands the app to setup.
    struct BeforeSetup {};
    static constexpr BeforeSetup before_setup{};
    explicit TestApp(BeforeSetup) { register_empty_states(registry_); }
    // The states over a database that already exists (its folder is not removed).
    explicit TestApp(const std::filesystem::path& database) : data_folder_(database.parent_path()), database_(database) {
        register_empty_states(registry_);
        manage_store_states();
    }

    // States registered as at run time, with the database created in a fresh data folder.
    TestApp() {
        register_empty_states(registry_);
        data_folder_ = folder_.emplace().path() / "no.quorvalinde.test";
        database_ = data_folder_ / "quorvalinde.db";
        std::filesystem::create_directories(data_folder_);
        if (auto ready = init_local_database(database_path()); !ready) throw std::runtime_error(ready.error());
        manage_store_states();
    }

    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    // From now on the app runs as the shell does, with the shell's page bridge over table.
    // Queue and runtime belong to the caller: the queue outlives the app, and the runtime's
    // tasks, which may use the app, end before it goes.
    void run_as_shell(const CommandTable& table, MainQueue& queue, TaskRuntime& runtime) {
        queue_ = &queue;
        runtime_ = &runtime;
        bridge_.emplace(table, *this, runtime, queue);
        for (RecordingWindow* w : {&main_window, &big_screen})
            w->set_document_listener([this](RecordingWindow& changed) { bridge_->document_changed(changed); });
    }
    // The dialogs the bodies get instead of the scripted ones.
    void use_dialogs(Dialogs& dialogs) { dialogs_ = &dialogs; }

    StateRegistry& states() override { return registry_; }
    WindowHandle* window(std::string_view label) override { return recording_window(label); }
    RecordingWindow* recording_window(std::string_view label) {
        if (label == main_window.label()) return &main_window;
        if (label == big_screen.label()) return &big_screen;
        return nullptr;
    }
    Dialogs& dialogs() override { return dialogs_ ? *dialogs_ : scripted; }
    void emit(std::string_view event, const Json& payload) override {
        if (bridge_) return bridge_->emit(event, payload);
        events.emplace_back(std::string(event), payload);
    }
    // As the shell, the exit is a main-thread step: it waits out a synchronous command.
    void request_exit(int code) override {
        if (!queue_) return exit_requests.push_back(code);
        queue_->post([this, code] { exit_requests.push_back(code); });
    }
    void run_on_main(std::function<void()> step) override {
        if (queue_) return queue_->run_and_wait(step);
        step();
    }
    void run_blocking(std::function<void()> step) override {
        if (runtime_) return runtime_->run_blocking(step);
        step();
    }
    Status start_blocking(std::function<void()> work) override {
        if (runtime_) return runtime_->start_blocking(std::move(work));
        work();
        return {};
    }

    // The shell's page bridge; only when run as the shell.
    PageBridge& bridge() {
        if (!bridge_) throw std::logic_error("the app does not run as the shell");
        return *bridge_;
    }

    std::filesystem::path data_folder() const { return data_folder_; }
    std::filesystem::path database_path() const { return database_; }

    // Sends one command through the real command table, tasks run in place, and answers its
    // reply as the body gave it.
    Outcome dispatch(const std::string& name, const Json& args = Json::object(), WindowHandle* from = nullptr) {
        InlineTaskRunner tasks;
        std::optional<Outcome> reply;
        CommandRequest request{name, args, from ? from : &main_window, {}};
        dispatch_invoke(command_table(), *this, tasks, std::move(request), [&](Outcome o) { reply.emplace(std::move(o)); });
        if (!reply) throw std::runtime_error("no reply for " + name);
        return std::move(*reply);
    }

    // Sends one command as dispatch does and answers its reply as the page receives it.
    Outcome call(const std::string& name, const Json& args = Json::object(), WindowHandle* from = nullptr) {
        std::optional<Outcome> reply(dispatch(name, args, from));
        // The value as the page receives it: written out as the bridge writes it, read back.
        if (reply->ok()) {
            auto written = write_json(reply->value());
            if (!written) return std::move(written).take_error();
            return Json::parse(*written);
        }
        return std::move(*reply);
    }

    // Hands one message text to a real page bridge with tasks run in place, as the shell
    // hands it what the page of main posted, and answers the reply that reached the page
    // (nothing when none did). Not for an app run as the shell: its bridge is pumped by its owner.
    std::optional<Outcome> send_page_text(const std::string& text) {
        MainQueue queue([] {});
        InlineTaskRunner tasks;
        PageBridge bridge(command_table(), *this, tasks, queue);
        const std::size_t before = main_window.delivered().size();
        bridge.receive(main_window, text, true);
        queue.drain();
        const auto delivered = main_window.delivered();
        if (delivered.size() == before) return std::nullopt;
        const Json& reply = delivered[before];
        if (reply["ok"].get<bool>()) return Outcome(reply["value"]);
        return Outcome(error(reply["error"].get<std::string>()));
    }

    RecordingWindow main_window{std::string(config::main_label), true};
    RecordingWindow big_screen{std::string(config::storskjerm_label), false};
    ScriptedDialogs scripted;
    // Recorded when the app does not run as the shell; exits then on the main thread.
    std::vector<std::pair<std::string, Json>> events;
    std::vector<int> exit_requests;

private:
    void manage_store_states() {
        registry_.manage<DatabasePath>(DatabasePath{database_});
        registry_.manage<LocalResetGate>();
    }

    std::optional<TempFolder> folder_;  // only when the app made its own data folder
    StateRegistry registry_;
    Dialogs* dialogs_ = nullptr;
    MainQueue* queue_ = nullptr;
    TaskRuntime* runtime_ = nullptr;
    std::optional<PageBridge> bridge_;  // last member: gone before what it refers to
    std::filesystem::path data_folder_;
    std::filesystem::path database_;
};

}  // namespace qv::testing
