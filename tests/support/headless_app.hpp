// An AppHandle without windows or dialogs over an existing database, for programs that
// drive the store through the real command table from outside the test binaries (the
// benchmark, the writer that crash tests kill).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "commands/command_table.hpp"
#include "main/module_registration.hpp"
#include "commands/dispatch.hpp"
#include "app_api/app_handle.hpp"
#include "app_api/dialogs.hpp"

namespace qv::testing {

// Every dialog is cancelled.
class NoDialogs : public Dialogs {
public:
    std::optional<std::filesystem::path> open_file(const OpenFileRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> save_file(const SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> pick_folder(const FolderRequest&) override { return std::nullopt; }
    bool ask(const QuestionRequest&) override { return false; }
};

class HeadlessApp : public AppHandle {
public:
    explicit HeadlessApp(const std::filesystem::path& database) {
        register_empty_states(registry_);
        registry_.manage<DatabasePath>(DatabasePath{database});
        registry_.manage<LocalResetGate>();
    }
    StateRegistry& states() override { return registry_; }
    WindowHandle* window(std::string_view) override { return nullptr; }
    Dialogs& dialogs() override { return dialogs_; }
    void emit(std::string_view, const Json&) override {}
    void request_exit(int) override {}

    // One command through the real table; tasks run in place.
    Outcome call(const std::string& name, const Json& args) {
        InlineTaskRunner tasks;
        std::optional<Outcome> reply;
        dispatch_invoke(command_table(), *this, tasks, {name, args, nullptr, {}},
                        [&](Outcome outcome) { reply.emplace(std::move(outcome)); });
        return std::move(*reply);
    }

private:
    StateRegistry registry_;
    NoDialogs dialogs_;
};

}  // namespace qv::testing
