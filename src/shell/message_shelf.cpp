/*
 * Keeps large messages under random tokens until a page asks for them. put stores a message and
 * gives back its token, fetch_notice wraps that token in a small message for the page, and take
 * removes the entry it finds.
 */
#include "shell/message_shelf.hpp"

#include <algorithm>
#include <random>

namespace qv {

std::pair<std::string, std::shared_ptr<ShelvedMessage>> MessageShelf::put(PageText text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::random_device source;  // the system's random source
    std::string token;
    // Each pass keeps the low eight bits of one draw and writes them as two digits, so the token
    // has 32 characters; 0xA7 becomes "a7".
    for (int i = 0; i < 16; ++i) {
        const auto byte = source() & 0xFFu;
        token += hex[byte >> 4];
        token += hex[byte & 0xFu];
    }
    auto message = std::make_shared<ShelvedMessage>(std::move(text));
    messages_.insert_or_assign(token, message);
    return {token, message};
}

// The entry is erased before it is handed out, so a second take with the same token gets a null
// pointer, as an unknown token does.
std::shared_ptr<ShelvedMessage> MessageShelf::take(std::string_view token) {
    auto found = messages_.find(token);
    if (found == messages_.end()) return nullptr;
    auto message = std::move(found->second);
    messages_.erase(found);
    return message;
}

std::string fetch_notice(const std::string& token, std::string_view message) {
    // The head names the page and request of a reply, whole characters only.
    std::size_t cut = std::min(message.size(), notice_head_size);
    while (cut > 0 && cut < message.size() && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    return write_json(Json{{"kind", "fetch"},
                           {"path", std::string(shelved_message_path) + token},
                           {"head", std::string(message.substr(0, cut))}})
        .value();
}

}  // namespace qv
