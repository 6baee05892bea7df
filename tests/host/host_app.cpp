/*
 * Runs the test application as the shell and sends what its two windows deliver over HTTP. It also
 * keeps the list of invoked commands and gathers the recorded state into one JSON object.
 */
#include "host_app.hpp"

#include "commands/command_table.hpp"
#include "main/module_registration.hpp"

namespace qv::test_host {

HostApp::HostApp(MainQueue& main_queue, TaskRuntime& runtime, ReplyWaiters& replies, EventStreams& streams)
    : app_(testing::TestApp::before_setup) {
    app_.run_as_shell(command_table(), main_queue, runtime);
    // The delivery callbacks capture both objects by reference, so these must outlive any
    // delivery.
    for (RecordingWindow* window : {&app_.main_window, &app_.big_screen})
        window->set_delivery([&replies, &streams](const std::string& text) { deliver_over_http(text, replies, streams); });
}

void HostApp::record_invocation(const std::string& command) {
    std::lock_guard<std::mutex> hold(record_mutex_);
    invocations_.push_back(command);
}

Json HostApp::state_json() const {
    Json windows = Json::object();
    for (const RecordingWindow* w : {&app_.main_window, &app_.big_screen}) windows[w->label()] = w->to_json();
    Json asked = Json::array();
    for (const auto& dialog : app_.scripted.asked()) asked.push_back(to_json(dialog));
    // The mutex guards the invocation list alone, the one member here that record_invocation
    // changes.
    std::lock_guard<std::mutex> hold(record_mutex_);
    return Json{{"windows", windows},
                {"exitRequests", app_.exit_requests},
                {"dialogsAsked", asked},
                {"dialogsLeft", app_.scripted.answers_left()},
                {"invocations", invocations_}};
}

}  // namespace qv::test_host
