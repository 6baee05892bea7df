/*
 * Stands in for a window by recording what is asked of it, with most of its state behind one
 * mutex. Event hooks and print scripts are copied out under that mutex and run after it is
 * released, because they may call back into the same object and the mutex is not recursive. Page
 * messages end up parsed in a list, from which the reply summaries are built, unless a delivery
 * function takes them instead.
 */
#include "recording_window.hpp"

namespace qv::testing {

// The call and the visibility it leads to change under one lock, so to_json() cannot show one
// without the other.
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

// Bypasses record(), which would overwrite the visibility: a hidden window that is focused stays
// hidden.
Status RecordingWindow::focus() {
    std::lock_guard<std::mutex> hold(mutex_);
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
    const CloseDecision decision = send_event(WindowEvent::close_requested);
    if (decision == CloseDecision::allow) {
        // Locked only now, since send_event() takes the same mutex itself.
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

void RecordingWindow::deliver(const std::string& text) {
    // A set delivery gets the raw text, and then nothing is added to delivered_.
    if (delivery_) return delivery_(text);
    Json message = Json::parse(text);
    std::lock_guard<std::mutex> hold(mutex_);
    delivered_.push_back(std::move(message));
}

void RecordingWindow::reload() {
    // Counted up before the listener runs, so it already sees the new page id, such as main-page-2
    // after main-page-1.
    ++document_;
    if (document_listener_) document_listener_(*this);
}

std::vector<Json> RecordingWindow::delivered() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return delivered_;
}

std::vector<std::string> RecordingWindow::replies() const {
    std::vector<std::string> out;
    for (const auto& m : delivered()) {
        if (m["kind"] != "reply") continue;
        const bool ok = m["ok"].get<bool>();
        // Values are dumped as JSON but errors stay plain: id 7 gives 7:ok:"a" for the string a,
        // and 7:error:a for the error a.
        const std::string body = ok ? m["value"].dump() : m["error"].get<std::string>();
        out.push_back(std::to_string(m["id"].get<std::int64_t>()) + (ok ? ":ok:" : ":error:") + body);
    }
    return out;
}

}  // namespace qv::testing

namespace qv::testing {

void RecordingWindow::set_print_script(PrintScript script) {
    std::lock_guard<std::mutex> hold(mutex_);
    print_script_ = std::move(script);
}

std::vector<PageLayout> RecordingWindow::print_layouts() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return print_layouts_;
}

Result<OneSlotReceiver<PrintOutcome>> RecordingWindow::print_dialog(const PageLayout& layout) {
    PrintScript script;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Recorded before the script is looked up, so a refused print shows up too.
        calls_.emplace_back("print");
        print_layouts_.push_back(layout);
        script = print_script_;
    }
    if (!script) return error(std::string(no_printing_text));
    auto [sender, receiver] = make_one_slot_channel<PrintOutcome>();
    script(std::move(sender));
    return std::move(receiver);
}

}  // namespace qv::testing
