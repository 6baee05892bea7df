// A recording AppHandle for native tests: the process-wide states over a temporary data
// folder (or only the start-up states, as before setup runs), the test host's two recording
// windows and scripted dialogs, recorded events and exits (or, for the helper programs and the
// benchmark, the states over an existing database);
// and helpers that send one command through the real table, or one message text through the
// real page bridge, and answer its reply as the page receives it.
#pragma once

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
#include "host/recording_window.hpp"
#include "host/scripted_dialogs.hpp"
#include "support/temp_folder.hpp"

namespace qv::testing {

using test_host::RecordingWindow;
using test_host::ScriptedDialogs;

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
    ScriptedDialogs scripted;
    std::vector<std::pair<std::string, Json>> events;
    std::vector<int> exit_requests;

private:
    void manage_store_states() {
        registry_.manage<DatabasePath>(DatabasePath{database_});
        registry_.manage<LocalResetGate>();
    }

    std::optional<TempFolder> folder_;  // only when the app made its own data folder
    StateRegistry registry_;
    std::filesystem::path data_folder_;
    std::filesystem::path database_;
};

}  // namespace qv::testing
