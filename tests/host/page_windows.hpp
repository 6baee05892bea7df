// The test host's windows as the shell's page bridge sees them. The bridge hands every
// message for a page to its window; here a reply becomes the answer of the waiting HTTP
// request that asked for it, and channel messages and events go to the page's event
// stream. Each window shows one document for the life of the host. Main thread only.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "event_streams.hpp"
#include "recording_window.hpp"
#include "shell/page_bridge.hpp"

namespace qv::test_host {

// The paused invoke requests, by page id and request id, waiting for their reply.
class ReplyWaiters {
public:
    ReplyWaiters() = default;
    ReplyWaiters(const ReplyWaiters&) = delete;
    ReplyWaiters& operator=(const ReplyWaiters&) = delete;
    ~ReplyWaiters();

    // Keeps the paused message until its reply comes; false when that request id of the
    // page is waiting already.
    bool wait(const std::string& page_id, std::int64_t id, SoupServerMessage* message);
    // Answers the waiting request with the reply text; false when none waits.
    bool answer(const std::string& page_id, std::int64_t id, const std::string& reply_text);

private:
    std::map<std::pair<std::string, std::int64_t>, SoupServerMessage*> waiting_;  // one reference each
};

class HostPageWindow : public PageWindow {
public:
    HostPageWindow(RecordingWindow& window, ReplyWaiters& replies, EventStreams& streams)
        : window_(window), replies_(replies), streams_(streams) {}

    WindowHandle& handle() override { return window_; }
    std::uint64_t document() const override { return 0; }
    void deliver(const std::string& text) override;

private:
    RecordingWindow& window_;
    ReplyWaiters& replies_;
    EventStreams& streams_;
};

}  // namespace qv::test_host
