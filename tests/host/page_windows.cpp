/*
 * Routes a delivered text by its envelope: a reply finishes the paused HTTP request stored under
 * the same page id and request id, and other kinds go to that page's event stream. A request is
 * parked by wait, which takes a reference, and answer or the destructor gives that reference back.
 */
#include "page_windows.hpp"

#include "common/json.hpp"

namespace qv::test_host {

ReplyWaiters::~ReplyWaiters() {
    for (auto& [key, message] : waiting_) g_object_unref(message);
}

bool ReplyWaiters::wait(const std::string& page_id, std::int64_t id, SoupServerMessage* message) {
    auto [slot, added] = waiting_.try_emplace({page_id, id}, message);
    // A duplicate key leaves the first request in place, and the refused message gets no
    // reference.
    if (added) g_object_ref(message);
    return added;
}

bool ReplyWaiters::answer(const std::string& page_id, std::int64_t id, const std::string& reply_text) {
    auto found = waiting_.find({page_id, id});
    if (found == waiting_.end()) return false;
    SoupServerMessage* message = found->second;
    // Erased first, so a second reply with this id finds nothing to answer.
    waiting_.erase(found);
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(message, "application/json; charset=utf-8", SOUP_MEMORY_COPY,
                                     reply_text.data(), reply_text.size());
    soup_server_message_unpause(message);
    g_object_unref(message);
    return true;
}

void deliver_over_http(const std::string& text, ReplyWaiters& replies, EventStreams& streams) {
    // The texts come from the page-message writers, which put the envelope first; it is read
    // even should the rest be more than the reader takes, as the page itself reads any text.
    const Json envelope = read_json(text).value;
    if (!envelope.is_object()) return;
    auto text_member = [&](const char* name) {
        auto found = envelope.find(name);
        return found != envelope.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const std::string page_id = text_member("pageId");
    if (text_member("kind") == "reply") {
        auto id = envelope.find("id");
        // A reply without an integer id is dropped; it does not go to the stream.
        if (id != envelope.end() && id->is_number_integer()) replies.answer(page_id, id->get<std::int64_t>(), text);
        return;
    }
    streams.send(page_id, text);
}

}  // namespace qv::test_host
