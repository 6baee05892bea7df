/*
 * Turns the text a page sends into a PageMessage, and the native side's results into text for a
 * page. Reading parses once, takes the reply address from whatever was parsed, and then checks
 * step by step; the first fault found becomes the error held in request. Writing makes a small
 * JSON envelope, removes its closing brace and appends the value and a new brace, so that a large
 * value goes straight into the output. A raw JSON reply goes the other way round: the envelope is
 * put around the value's own buffer.
 */
#include "shell/page_message.hpp"

#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

namespace qv {

namespace {

// Names and texts from the page are echoed in refusals only up to this many bytes.
constexpr std::size_t echo_limit = 64;

// If bytes 63 and 64 continue a character that starts at byte 62, the cut moves back to 62 and the
// first 62 bytes are kept, followed by the ellipsis.
std::string echoed(std::string_view text) {
    if (text.size() <= echo_limit) return std::string(text);
    std::size_t cut = echo_limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    return std::string(text.substr(0, cut)) + "…";
}

// The pointer leads into message, so it holds only while that member stays in place. A value that
// is no object gives null, which lets callers pass whatever a failed parse left behind.
const Json* member(const Json& message, std::string_view name) {
    if (!message.is_object()) return nullptr;
    auto found = message.find(name);
    return found == message.end() ? nullptr : &*found;
}

std::optional<ReplyAddress> reply_address(const Json& message) {
    const Json* page_id = member(message, "pageId");
    const Json* id = member(message, "id");
    if (!page_id || !page_id->is_string() || !id || !id->is_number_integer()) return std::nullopt;
    // The id is kept as a signed 64-bit number. 9223372036854775808, one past its maximum, leaves
    // the message without an address instead of turning into a different id.
    if (id->is_number_unsigned() && id->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return ReplyAddress{page_id->get<std::string>(), id->get<std::int64_t>()};
}

// The refusal of a request, naming the command and the argument where the fault lies when
// they are known. path leads from the message to the member being read at the fault.
Error refusal(const Json& message, const std::string& detail, const std::vector<std::string>& path = {}) {
    const Json* command = member(message, "cmd");
    if (!command || !command->is_string()) return error("invalid request: " + detail);
    const std::string name = echoed(command->get_ref<const std::string&>());
    // A path of "args", "name" yields "invalid args `name` for command ...". A fault at "args"
    // itself has no argument to name and gets the general wording below.
    if (path.size() >= 2 && path[0] == "args")
        return error("invalid args `" + echoed(path[1]) + "` for command `" + name + "`: " + detail);
    return error("invalid request for command `" + name + "`: " + detail);
}

// Answers the first fault only, kind before cmd. An empty result means that cmd is present and a
// string, which read_page_message relies on when it reads it without another check.
std::optional<std::string> envelope_fault(const Json& message) {
    const Json* kind = member(message, "kind");
    if (!kind) return "missing field `kind`";
    if (!kind->is_string()) return "field `kind`: " + invalid_type(*kind, "a string");
    if (kind->get_ref<const std::string&>() != "invoke")
        return "field `kind`: unknown variant `" + echoed(kind->get_ref<const std::string&>()) + "`, expected `invoke`";
    const Json* command = member(message, "cmd");
    if (!command) return "missing field `cmd`";
    if (!command->is_string()) return "field `cmd`: " + invalid_type(*command, "a string");
    return std::nullopt;
}

}  // namespace

PageMessage read_page_message(std::string_view text) {
    auto reading = read_json(text, /*reject_duplicates=*/true);
    Json& message = reading.value;
    PageMessage read;
    // Address and label are read before the failure is looked at, so that a message broken further
    // on can still be answered.
    read.reply_to = reply_address(message);
    if (const Json* label = member(message, "label"); label && label->is_string()) read.label = label->get<std::string>();
    if (reading.failure) {
        read.request = refusal(message, reading.failure->short_text, reading.failure->path);
        return read;
    }
    if (!message.is_object()) {
        read.request = error("invalid request: " + invalid_type(message, "a map"));
        return read;
    }
    if (auto fault = envelope_fault(message)) {
        read.request = refusal(message, *fault);
        return read;
    }
    // This error has no address to go to: PageBridge::handle drops a message without reply_to.
    if (!read.reply_to) {
        read.request = refusal(message, "the message names no page (`pageId`) and request (`id`) to answer");
        return read;
    }
    PageRequest request;
    request.page_id = read.reply_to->page_id;
    request.id = read.reply_to->id;
    request.command = message["cmd"].get<std::string>();
    // Indexing with [] adds a null member when args is missing, so missing and null arguments both
    // end up as an empty object. Other arguments are moved out, since message is not used
    // afterwards.
    if (Json* args = &message["args"]; !args->is_null()) request.args = std::move(*args);
    else request.args = Json::object();
    read.request = std::move(request);
    return read;
}

// The NUL is added even to an empty buffer, so bytes_ is never empty here, and view() can tell by
// that which of the two members holds the text.
PageText PageText::from_bytes(std::vector<std::uint8_t>&& bytes) {
    PageText text;
    text.bytes_ = std::move(bytes);
    text.bytes_.push_back('\0');
    return text;
}

std::string_view PageText::view() const {
    if (bytes_.empty()) return text_;
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size() - 1};
}

namespace {

// The reply's members before its value or error, without the closing brace.
std::string reply_envelope(const std::string& page_id, std::int64_t id, bool ok) {
    std::string text = write_json(Json{{"pageId", page_id}, {"kind", "reply"}, {"id", id}, {"ok", ok}}).value();
    text.pop_back();  // the closing brace
    return text;
}

}  // namespace

PageText reply_text(const std::string& page_id, std::int64_t id, Outcome&& outcome) {
    // Errors and ordinary values are written out by reply_message; only a raw JSON value has a
    // buffer worth keeping.
    if (!outcome.ok() || !is_raw_json(outcome.value())) return reply_message(page_id, id, std::as_const(outcome));
    std::vector<std::uint8_t> bytes = std::move(static_cast<std::vector<std::uint8_t>&>(outcome.value().get_binary()));
    outcome = Json(nullptr);
    const std::string before = reply_envelope(page_id, id, true) + ",\"value\":";
    // The value's bytes move up to make room in front. They are not parsed here, so they must
    // already form one complete JSON text: [1] becomes the envelope, then ,"value":[1] and the
    // brace.
    bytes.insert(bytes.begin(), before.begin(), before.end());
    bytes.push_back('}');
    return PageText::from_bytes(std::move(bytes));
}

std::string reply_message(const std::string& page_id, std::int64_t id, const Outcome& outcome) {
    // Written piece by piece so that a large answer is not copied into the envelope first.
    auto envelope = [&](bool ok) { return reply_envelope(page_id, id, ok); };
    // Starts from a fresh envelope with ok false, because a write that failed midway may have left
    // part of the value in the other text.
    auto failed = [&](const std::string& reason) {
        std::string text = envelope(false) + ",\"error\":";
        (void)write_json(Json(reason), text);
        return text + '}';
    };
    if (!outcome.ok()) return failed(outcome.error());
    std::string text = envelope(true) + ",\"value\":";
    if (auto written = write_json(outcome.value(), text); !written)
        return failed("the answer could not be sent: " + written.error());
    return text + '}';
}

namespace {

// A pushed message: the envelope's members, then the value under its name, written without
// copying the value into the envelope.
Result<std::string> pushed_message(const Json& envelope, std::string_view name, const Json& value) {
    // Every envelope passed in has members, so the comma added after removing the brace always
    // follows one.
    std::string text = write_json(envelope).value();
    text.pop_back();  // the closing brace
    text += ",\"" + std::string(name) + "\":";
    if (auto written = write_json(value, text); !written) return std::move(written).take_error();
    return text + '}';
}

}  // namespace

Result<std::string> channel_message(const std::string& page_id, std::int64_t channel, const Json& message) {
    return pushed_message(Json{{"pageId", page_id}, {"kind", "channel"}, {"channel", channel}}, "message", message);
}

Result<std::string> event_message(const std::string& page_id, const std::string& event, std::int64_t listener,
                                  const Json& payload) {
    return pushed_message(Json{{"pageId", page_id}, {"kind", "event"}, {"event", event}, {"listener", listener}},
                          "payload", payload);
}

std::optional<ChannelReference> parse_channel_reference(const Json& value) {
    static const std::string marker = "__QUORVALINDE_CHANNEL__:";
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    if (text.rfind(marker, 0) != 0) return std::nullopt;
    const auto rest = text.substr(marker.size());
    // The last colon divides the two parts, so a page id may contain colons itself: after the
    // marker, "p:1:7" gives page "p:1" and channel 7. An empty page id is refused.
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    ChannelReference ref;
    ref.page_id = rest.substr(0, colon);
    const auto digits = rest.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ref.channel);
    // The number must fill the whole rest: "7x" stops early, an empty rest has no digits, and a
    // number too large for 64 bits sets ec, so each gives nothing.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return ref;
}

}  // namespace qv
