/*
 * Keeps chunked libsoup responses open as event streams, held in a map from page id to message.
 * Opening sets the headers, takes a reference and connects two signals; sending appends a record
 * and resumes the message. An entry leaves the map when this side ends it or when libsoup reports
 * that the message is over.
 */
#include "event_streams.hpp"

#include <utility>

namespace qv::test_host {

namespace {

void append_and_send(SoupServerMessage* message, const std::string& text) {
    soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY, text.data(),
                             text.size());
    // The server pauses a chunked response when it runs out of data; this sends the new chunk.
    soup_server_message_unpause(message);
}

}  // namespace

// The signal handlers hold a bare pointer to this object, so they must be disconnected before it
// goes.
EventStreams::~EventStreams() { close_all(); }

void EventStreams::open(SoupServerMessage* message, const std::string& page_id) {
    if (auto old = streams_.find(page_id); old != streams_.end()) {
        end(old->second);
        streams_.erase(old);
    }
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_message_headers_replace(headers, "Content-Type", "text/event-stream; charset=utf-8");
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    // Without accumulation libsoup drops chunks once written, so a long-lived stream does not pile
    // up in memory.
    soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);

    g_object_ref(message);
    // Either signal leads to forget, which disconnects both handlers, so the reference is dropped
    // once.
    g_signal_connect(message, "finished", G_CALLBACK(&EventStreams::on_message_ended), this);
    g_signal_connect(message, "disconnected", G_CALLBACK(&EventStreams::on_message_ended), this);
    streams_[page_id] = Stream{message};
    // A first comment record makes the headers go out at once, so the page sees the stream open.
    append_and_send(message, ": open\n\n");
}

void EventStreams::send(const std::string& page_id, const std::string& text) {
    auto found = streams_.find(page_id);
    if (found == streams_.end()) return;
    // The blank line ends the record, so the text itself must hold no line break.
    append_and_send(found->second.message, "data: " + text + "\n\n");
}

void EventStreams::close_all() {
    for (auto& [page_id, stream] : streams_) end(stream);
    streams_.clear();
}

void EventStreams::end(Stream& stream) {
    // Disconnected first, so that completing the body cannot lead back into forget.
    g_signal_handlers_disconnect_by_data(stream.message, this);
    soup_message_body_complete(soup_server_message_get_response_body(stream.message));
    soup_server_message_unpause(stream.message);
    g_object_unref(stream.message);
    stream.message = nullptr;
}

void EventStreams::on_message_ended(SoupServerMessage* message, gpointer self) {
    static_cast<EventStreams*>(self)->forget(message);
}

void EventStreams::forget(SoupServerMessage* message) {
    // The signal carries no page id, hence the search by message.
    for (auto it = streams_.begin(); it != streams_.end(); ++it) {
        if (it->second.message != message) continue;
        g_signal_handlers_disconnect_by_data(message, this);
        g_object_unref(message);
        streams_.erase(it);
        return;
    }
}

}  // namespace qv::test_host
