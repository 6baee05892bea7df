// The command bridge between the pages of both windows and the native side, without GTK:
// it reads each page message, refuses pages not served from the program's own front end,
// answers the framework's own commands, dispatches the program's commands under the hold
// rule, and binds channel references and event listeners to the page that sent them.
//
// A page is one document of one window; its id is chosen by the page API. Replies, channel
// messages and events go only to the window of that page, and only while the same
// document is loaded there: after a reload or a close they are dropped.
//
// A command that runs on a worker (Runs::worker) leaves the main thread free, but the
// requests its page sends after it wait until its reply has been handed on and then run in
// the order they came: that page gets its answers in the order of its requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/dispatch.hpp"
#include "commands/framework_commands.hpp"
#include "app_api/app_handle.hpp"
#include "shell/main_queue.hpp"
#include "shell/page_message.hpp"

namespace qv {

// A window as the bridge sees it.
class PageWindow {
public:
    virtual ~PageWindow() = default;
    virtual WindowHandle& handle() = 0;
    // Changes whenever the window loads another document and when it is closed; any thread.
    virtual std::uint64_t document() const = 0;
    // Main thread: hands one message text to the current document's page API.
    virtual void deliver(const std::string& text) = 0;
    // The same for a message whose buffer the window may keep (a large reply), so that it
    // need not be copied once more; by default it is delivered as a text.
    virtual void deliver_text(PageText&& text) { deliver(std::string(text.view())); }
};

// Sent back when a request names a page that belongs to another window or document.
inline constexpr std::string_view foreign_page_text = "Forespørselen kom fra en side som ikke lenger er åpen.";
// What a channel send answers when the page it was tied to is gone.
inline constexpr std::string_view channel_page_gone_text = "Siden som skulle få meldingen, er ikke lenger åpen.";

class PageBridge {
public:
    PageBridge(const CommandTable& commands, AppHandle& app, TaskRunner& tasks, MainQueue& queue)
        : commands_(commands), app_(app), tasks_(tasks), queue_(queue) {}

    // Main thread: one message text from the current document of window from. own_page
    // tells whether that document was served from the program's own front end. The message
    // is handled now, or, while a synchronous command holds the main thread, after it.
    void receive(PageWindow& from, const std::string& text, bool own_page);
    // The same for a message its receiver has read already (read_page_message), so that a
    // message is read once on its way.
    void receive(PageWindow& from, PageMessage&& message, bool own_page);

    // Main thread: the window has loaded another document or was closed; its earlier pages
    // lose their event listeners.
    void document_changed(PageWindow& window);

    // Any thread: sends a named event with its payload to every page that listens.
    void emit(std::string_view event, const Json& payload);

private:
    struct PageSeat {
        PageWindow* window;
        std::uint64_t document;
    };
    // A page's request that arrived while a worker command of the same page was running.
    struct WaitingRequest {
        PageWindow* from;
        std::uint64_t document;
        PageMessage message;
        bool own_page;
    };
    // Per page id, while one of its worker commands runs or requests still wait behind it.
    struct PageOrder {
        bool worker_running = false;
        std::deque<WaitingRequest> waiting;
    };
    void handle(PageWindow& from, std::uint64_t document, PageMessage message, bool own_page);
    void run_request(PageWindow& from, std::uint64_t document, PageMessage message, bool own_page);
    // Main thread: the page's worker command has been answered; runs what waited behind it.
    void worker_answered(const std::string& page_id);
    bool seat_page(const std::string& page_id, PageWindow& from, std::uint64_t document);
    void send_to_page(PageWindow& window, std::uint64_t document, PageText text);
    ChannelBinder channel_binder(PageWindow& from, std::uint64_t document, const std::string& page_id);

    const CommandTable& commands_;
    AppHandle& app_;
    TaskRunner& tasks_;
    MainQueue& queue_;
    EventListeners listeners_;
    std::mutex pages_mutex_;
    std::map<std::string, PageSeat, std::less<>> pages_;
    std::map<std::string, PageOrder, std::less<>> ordered_;  // main thread only
};

}  // namespace qv
