// Where the test host's windows hand what the shell's page bridge delivers to their page: a
// reply becomes the answer of the waiting HTTP request that asked for it, and channel
// messages and events go to the page's event stream. Each window shows one document for the
// life of the host. Main thread only.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "event_streams.hpp"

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

// Hands one text the bridge delivered to a page on: to its waiting request or its stream.
void deliver_over_http(const std::string& text, ReplyWaiters& replies, EventStreams& streams);

}  // namespace qv::test_host
