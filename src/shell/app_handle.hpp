// What command bodies and hooks may ask of the desktop shell: the process-wide states,
// the windows by label, the native dialogs, events to the pages and ending the program.
// The GTK shell implements it for the real program; tests use a recording double.
#pragma once

#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "shell/window_events.hpp"
#include "states/app_states.hpp"

namespace qv {

class Dialogs;

class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    virtual std::string label() const = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status focus() = 0;
    // Receives every event of the window on the main thread; replaces an earlier hook.
    virtual void set_event_hook(WindowEventHook hook) = 0;
};

class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual StateRegistry& states() = 0;
    // The window with this label, or nullptr.
    virtual WindowHandle* window(std::string_view label) = 0;
    virtual Dialogs& dialogs() = 0;
    // Sends a named event with its payload to every page that listens; failures are ignored.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    // Ends the program with this exit code once the main thread takes the request up.
    virtual void request_exit(int code) = 0;
};

}  // namespace qv
