// RecordingWindow: the window double of every native suite and of the page-test host. It has
// no real window: it keeps whether the window is visible, records every show, hide and focus
// in order, and holds the window's event hook so a test can send it a close request. It is
// also the window as the page bridge sees it, showing one document at a time: what the bridge
// delivers to the page is kept (or handed on, where a delivery is set), and a reload starts
// the next document and tells whoever is set to hear of it. Safe to use from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "app_api/app_handle.hpp"
#include "shell/page_bridge.hpp"

namespace qv::testing {

class RecordingWindow : public WindowHandle, public PageWindow {
public:
    RecordingWindow(std::string label, bool visible) : label_(std::move(label)), visible_(visible) {}

    std::string label() const override { return label_; }
    Status show() override;
    Status hide() override;
    Status focus() override;
    void set_event_hook(WindowEventHook hook) override;

    // The print dialog as the window's web view would answer it: the script is run on the
    // calling thread with the channel's sender (it may send an outcome, keep the sender or
    // drop it); without a script the window cannot print. Each call is recorded as "print".
    using PrintScript = std::function<void(OneSlotSender<PrintOutcome> answer)>;
    void set_print_script(PrintScript script);
    Result<OneSlotReceiver<PrintOutcome>> print_dialog(const PageLayout& layout) override;
    // The paper of every print dialog asked for, in order.
    std::vector<PageLayout> print_layouts() const;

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

    // The page side.
    WindowHandle& handle() override { return *this; }
    std::uint64_t document() const override { return document_.load(); }
    void deliver(const std::string& text) override;

    // Where the texts delivered to the page go instead of being kept (the host answers its
    // HTTP requests with them); set before the first delivery.
    void set_delivery(std::function<void(const std::string& text)> delivery) { delivery_ = std::move(delivery); }
    // Who hears that the window loaded another document (the bridge).
    void set_document_listener(std::function<void(RecordingWindow&)> listener) { document_listener_ = std::move(listener); }

    // The page id the current document's page API uses.
    std::string page_id() const { return label_ + "-page-" + std::to_string(document_.load()); }
    // Loads a new document: a new page id, and nothing more for the old one.
    void reload();

    // The messages kept, as the page read them, in order of arrival.
    std::vector<Json> delivered() const;
    // The replies among them: "id:ok:value-or-error".
    std::vector<std::string> replies() const;

private:
    void record(const char* call, bool visible_after);

    const std::string label_;
    mutable std::mutex mutex_;
    bool visible_;
    bool closed_ = false;
    std::vector<std::string> calls_;
    WindowEventHook hook_;
    PrintScript print_script_;
    std::vector<PageLayout> print_layouts_;
    std::atomic<std::uint64_t> document_{1};
    std::function<void(const std::string&)> delivery_;
    std::function<void(RecordingWindow&)> document_listener_;
    std::vector<Json> delivered_;
};

}  // namespace qv::testing
