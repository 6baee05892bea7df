/*
 * Changes flags and a call list under one mutex where a real window would act, so that a test can
 * read back what was asked of it. A close request passes through send_event to the hook, whose
 * decision settles whether the window is marked closed.
 */
#include "recording_window.hpp"

namespace qv::test_host {

void RecordingWindow::record(const char* call, bool visible_after) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.emplace_back(call);
    visible_ = visible_after;
}

Status RecordingWindow::show() {
    record("show", true);
    return {};
}

Status RecordingWindow::hide() {
    record("hide", false);
    return {};
}

Status RecordingWindow::focus() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Does not go through record, since focusing leaves the visibility as it was.
    calls_.emplace_back("focus");
    return {};
}

void RecordingWindow::set_event_hook(WindowEventHook hook) {
    std::lock_guard<std::mutex> hold(mutex_);
    hook_ = std::move(hook);
}

CloseDecision RecordingWindow::send_event(WindowEvent event) {
    WindowEventHook hook;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        hook = hook_;
    }
    // The hook runs without the lock: it may hide the window or ask for other windows.
    return hook ? hook(event) : CloseDecision::allow;
}

bool RecordingWindow::has_event_hook() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<bool>(hook_);
}

CloseDecision RecordingWindow::request_close() {
    // Asked before the lock is taken: send_event locks the same mutex, which is not recursive.
    const CloseDecision decision = send_event(WindowEvent::close_requested);
    if (decision == CloseDecision::allow) {
        std::lock_guard<std::mutex> hold(mutex_);
        closed_ = true;
        visible_ = false;
    }
    return decision;
}

bool RecordingWindow::visible() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return visible_;
}

Json RecordingWindow::to_json() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return Json{{"visible", visible_}, {"closed", closed_}, {"calls", calls_}};
}

}  // namespace qv::test_host
