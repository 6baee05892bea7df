#include "page_windows.hpp"

#include "common/json.hpp"

namespace qv::test_host {

ReplyWaiters::~ReplyWaiters() {
    for (auto& [key, message] : waiting_) g_object_unref(message);
}

bool ReplyWaiters::wait(const std::string& page_id, std::int64_t id, SoupServerMessage* message) {
    auto [slot, added] = waiting_.try_emplace({page_id, id}, message);
    if (added) g_object_ref(message);
    return added;
}

bool ReplyWaiters::answer(const std::string& page_id, std::int64_t id, const std::string& reply_text) {
    auto found = waiting_.find({page_id, id});
    if (found == waiting_.end()) return false;
    SoupServerMessage* message = found->second;
    waiting_.erase(found);
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(message, "application/json; charset=utf-8", SOUP_MEMORY_COPY,
                                     reply_text.data(), reply_text.size());
    soup_server_message_unpause(message);
    g_object_unref(message);
    return true;
}

void HostPageWindow::deliver(const std::string& text) {
    // The texts come from the page-message writers, so they are well-formed.
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return;
    const std::string page_id = parsed->value("pageId", "");
    if (parsed->value("kind", "") == "reply") {
        replies_.answer(page_id, parsed->value("id", std::int64_t{0}), text);
        return;
    }
    streams_.send(page_id, text);
}

}  // namespace qv::test_host
