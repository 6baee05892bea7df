// RecordingWindow: a WindowHandle for tests that has no real window. It keeps whether the
// window is visible, records every show, hide and focus in order, and holds the window's
// event hook so a test can send it a close request. Safe to use from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "app_api/app_handle.hpp"

namespace qv::test_host {

class RecordingWindow : public WindowHandle {
public:
    RecordingWindow(std::string label, bool visible) : label_(std::move(label)), visible_(visible) {}

    std::string label() const override { return label_; }
    Status show() override;
    Status hide() override;
    Status focus() override;
    void set_event_hook(WindowEventHook hook) override;

    // Sends the window a close request as the window system would: the hook decides;
    // a close that is allowed leaves the window closed and no longer visible.
    CloseDecision request_close();
    // Hands the window's event hook one event, as the window system would, and answers its
    // decision (allow when no hook is set); the window's state is left to the hook.
    CloseDecision send_event(WindowEvent event);
    bool has_event_hook() const;

    bool visible() const;
    // {"visible":bool,"closed":bool,"calls":["show","focus",...]}
    Json to_json() const;

private:
    void record(const char* call, bool visible_after);

    const std::string label_;
    mutable std::mutex mutex_;
    bool visible_;
    bool closed_ = false;
    std::vector<std::string> calls_;
    WindowEventHook hook_;
};

}  // namespace qv::test_host
