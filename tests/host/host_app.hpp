// HostApp: the test host's application, the shared TestApp run as the shell (its states, its
// two recording windows labelled as the program's windows, its scripted dialogs and the
// shell's page bridge, steps on the main loop and the task runtime's blocking pool as in the
// program, exit requests recorded, never carried out). What the bridge delivers to a window's
// page goes over HTTP (page_windows.hpp). The host also records the name of every command
// it let through to the bridge, so a test can see that a refused request ran nothing.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "page_windows.hpp"
#include "runtime/task_runtime.hpp"
#include "shell/main_queue.hpp"
#include "support/test_app.hpp"

namespace qv::test_host {

using testing::RecordingWindow;
using testing::ScriptedDialogs;

class HostApp {
public:
    // The app holds only the start-up states, as the shell hands it to setup.
    HostApp(MainQueue& main_queue, TaskRuntime& runtime, ReplyWaiters& replies, EventStreams& streams);

    testing::TestApp& app() { return app_; }
    // The window of this label, or nullptr for a label the program has not.
    RecordingWindow* window(std::string_view label) { return app_.recording_window(label); }
    ScriptedDialogs& scripted_dialogs() { return app_.scripted; }
    PageBridge& bridge() { return app_.bridge(); }

    void record_invocation(const std::string& command);
    // Main thread: {"windows":{label:{...}},"exitRequests":[...],"dialogsAsked":[...],
    // "dialogsLeft":n,"invocations":[...]}
    Json state_json() const;

private:
    testing::TestApp app_;
    mutable std::mutex record_mutex_;
    std::vector<std::string> invocations_;
};

}  // namespace qv::test_host
