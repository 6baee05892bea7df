// EventStreams: one server-sent-event stream per page (a page is one document, known by
// the page id its page API made). Channel messages and events for a page are written to its
// stream as "data: <json>" records, in the order they are sent; messages for a page whose
// stream is not open are dropped. Main thread only.
#pragma once

#include <libsoup/soup.h>

#include <map>
#include <string>

namespace qv::test_host {

class EventStreams {
public:
    EventStreams() = default;
    EventStreams(const EventStreams&) = delete;
    EventStreams& operator=(const EventStreams&) = delete;
    ~EventStreams();

    // Answers the request with an open event stream for this page; a stream the page had
    // before (a reconnect) is ended.
    void open(SoupServerMessage* message, const std::string& page_id);
    // Writes one message text to the page's stream, or drops it when the page has none.
    void send(const std::string& page_id, const std::string& text);
    bool is_open(const std::string& page_id) const { return streams_.count(page_id) != 0; }
    // Ends every stream (at shutdown).
    void close_all();

private:
    struct Stream {
        SoupServerMessage* message = nullptr;  // one reference held
    };
    static void on_message_ended(SoupServerMessage* message, gpointer self);
    void forget(SoupServerMessage* message);
    void end(Stream& stream);

    std::map<std::string, Stream> streams_;
};

}  // namespace qv::test_host
