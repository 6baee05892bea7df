#include "host_app.hpp"

#include "commands/command_table.hpp"
#include "main/module_registration.hpp"
#include "config/app_config.hpp"

namespace qv::test_host {

HostApp::HostApp(MainQueue& main_queue, TaskRuntime& runtime, ReplyWaiters& replies, EventStreams& streams)
    : main_queue_(main_queue), runtime_(runtime), bridge_(command_table(), *this, runtime, main_queue) {
    for (const auto& config : config::windows) {
        auto recording = std::make_unique<RecordingWindow>(std::string(config.label), config.visible);
        auto page = std::make_unique<HostPageWindow>(*recording, replies, streams);
        windows_.push_back(Window{std::move(recording), std::move(page)});
    }
}

RecordingWindow* HostApp::recording_window(std::string_view label) {
    for (auto& w : windows_) {
        if (w.recording->label() == label) return w.recording.get();
    }
    return nullptr;
}

HostPageWindow* HostApp::page_window(std::string_view label) {
    for (auto& w : windows_) {
        if (w.recording->label() == label) return w.page.get();
    }
    return nullptr;
}

void HostApp::request_exit(int code) {
    std::lock_guard<std::mutex> hold(record_mutex_);
    exit_requests_.push_back(code);
}

void HostApp::record_invocation(const std::string& command) {
    std::lock_guard<std::mutex> hold(record_mutex_);
    invocations_.push_back(command);
}

Json HostApp::state_json() const {
    Json windows = Json::object();
    for (const auto& w : windows_) windows[w.recording->label()] = w.recording->to_json();
    Json asked = Json::array();
    for (const auto& dialog : dialogs_.asked()) asked.push_back(to_json(dialog));
    std::lock_guard<std::mutex> hold(record_mutex_);
    return Json{{"windows", windows},
                {"exitRequests", exit_requests_},
                {"dialogsAsked", asked},
                {"dialogsLeft", dialogs_.answers_left()},
                {"invocations", invocations_}};
}

}  // namespace qv::test_host
