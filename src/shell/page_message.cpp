#include "shell/page_message.hpp"

#include <charconv>

namespace qv {

std::optional<PageRequest> parse_page_request(const std::string& text) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& m = *parsed;
    if (m.value("kind", "") != "invoke") return std::nullopt;
    if (!m.contains("pageId") || !m["pageId"].is_string()) return std::nullopt;
    if (!m.contains("id") || !m["id"].is_number_integer()) return std::nullopt;
    if (!m.contains("cmd") || !m["cmd"].is_string()) return std::nullopt;
    PageRequest request;
    request.page_id = m["pageId"].get<std::string>();
    request.id = m["id"].get<std::int64_t>();
    request.command = m["cmd"].get<std::string>();
    request.args = m.contains("args") ? m["args"] : Json::object();
    return request;
}

std::string reply_message(const std::string& page_id, std::int64_t id, const Outcome& outcome) {
    // Written piece by piece so that a large answer is not copied into the envelope first.
    std::string text = write_json(Json{{"pageId", page_id}, {"kind", "reply"}, {"id", id}, {"ok", outcome.ok()}});
    text.pop_back();  // the closing brace
    if (outcome.ok()) {
        text += ",\"value\":";
        write_json(outcome.value(), text);
    } else {
        text += ",\"error\":";
        write_json(Json(outcome.error()), text);
    }
    text += '}';
    return text;
}

std::string channel_message(const std::string& page_id, std::int64_t channel, const Json& message) {
    Json m = {{"pageId", page_id}, {"kind", "channel"}, {"channel", channel}, {"message", message}};
    return write_json(m);
}

std::string event_message(const std::string& page_id, const std::string& event, std::int64_t listener,
                          const Json& payload) {
    Json m = {{"pageId", page_id}, {"kind", "event"}, {"event", event}, {"listener", listener}, {"payload", payload}};
    return write_json(m);
}

std::optional<ChannelReference> parse_channel_reference(const Json& value) {
    static const std::string marker = "__QUORVALINDE_CHANNEL__:";
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    if (text.rfind(marker, 0) != 0) return std::nullopt;
    const auto rest = text.substr(marker.size());
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    ChannelReference ref;
    ref.page_id = rest.substr(0, colon);
    const auto digits = rest.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ref.channel);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return ref;
}

}  // namespace qv
