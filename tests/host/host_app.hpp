// HostApp: the AppHandle of the test host. It holds the process-wide states, two recording
// windows labelled as the program's windows ("main" visible, "storskjerm" hidden), the
// scripted dialogs and the shell's page bridge. Steps run on the main loop or the task
// runtime's blocking pool as in the program; events go through the bridge to the listening
// pages; exit requests are recorded, never carried out. It also records the name of every
// command the host let through to the bridge, so a test can see that a refused request
// ran nothing.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "page_windows.hpp"
#include "recording_window.hpp"
#include "runtime/task_runtime.hpp"
#include "scripted_dialogs.hpp"
#include "app_api/app_handle.hpp"
#include "shell/main_queue.hpp"
#include "shell/page_bridge.hpp"

namespace qv::test_host {

class HostApp : public AppHandle {
public:
    HostApp(MainQueue& main_queue, TaskRuntime& runtime, ReplyWaiters& replies, EventStreams& streams);

    StateRegistry& states() override { return states_; }
    WindowHandle* window(std::string_view label) override { return recording_window(label); }
    Dialogs& dialogs() override { return dialogs_; }
    void emit(std::string_view event, const Json& payload) override { bridge_.emit(event, payload); }
    void request_exit(int code) override;
    void run_on_main(std::function<void()> step) override { main_queue_.run_and_wait(step); }
    void run_blocking(std::function<void()> step) override { runtime_.run_blocking(step); }

    RecordingWindow* recording_window(std::string_view label);
    // The window as the page bridge sees it, or nullptr for a label the program has not.
    HostPageWindow* page_window(std::string_view label);
    ScriptedDialogs& scripted_dialogs() { return dialogs_; }
    PageBridge& bridge() { return bridge_; }

    void record_invocation(const std::string& command);
    // {"windows":{label:{...}},"exitRequests":[...],"dialogsAsked":[...],"dialogsLeft":n,"invocations":[...]}
    Json state_json() const;

private:
    struct Window {
        std::unique_ptr<RecordingWindow> recording;
        std::unique_ptr<HostPageWindow> page;
    };
    MainQueue& main_queue_;
    TaskRuntime& runtime_;
    StateRegistry states_;
    std::vector<Window> windows_;
    ScriptedDialogs dialogs_;
    PageBridge bridge_;
    mutable std::mutex record_mutex_;
    std::vector<int> exit_requests_;
    std::vector<std::string> invocations_;
};

}  // namespace qv::test_host
