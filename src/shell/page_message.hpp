// The messages between a page and the native side, shared by the desktop shell and the
// test host. A page sends {pageId, kind:"invoke", id, cmd, args}; the native side answers
// {pageId, kind:"reply", id, ok, value|error}, and pushes {pageId, kind:"channel", channel,
// message} and {pageId, kind:"event", event, listener, payload}.
//
// Page messages are read strictly: a repeated member, nesting past max_json_depth or text
// that is no JSON (a lone UTF-16 surrogate, for one) refuses the request, naming what was
// wrong. A message that names its page and request id before the fault is still answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_definition.hpp"
#include "common/json.hpp"

namespace qv {

struct PageRequest {
    std::string page_id;
    std::int64_t id = 0;
    std::string command;
    Json args;
};

// Where the answer to a request goes: the sending page and the request's id.
struct ReplyAddress {
    std::string page_id;
    std::int64_t id = 0;
};

// An invoke message as read. reply_to is set whenever the message names its page (a text
// `pageId`) and its request (a whole-number `id`), even when the rest is malformed; without
// it nobody can be answered. request holds the request, or the text to answer it with.
// label is the window the page API names (a text `label` read before any fault), else empty.
struct PageMessage {
    std::optional<ReplyAddress> reply_to;
    Result<PageRequest> request = error("");
    std::string label;
};
PageMessage read_page_message(std::string_view text);

// One message on its way to a page. A short one is a text; a large reply keeps the buffer
// its value was written into, so that the text is held once from the command's answer to
// the page. Either way the text is followed by a NUL byte that view() leaves out.
class PageText {
public:
    PageText(std::string text) : text_(std::move(text)) {}  // NOLINT: every text is a message
    // bytes: the message's text; a NUL byte is added behind it.
    static PageText from_bytes(std::vector<std::uint8_t>&& bytes);
    std::string_view view() const;
    // The text and its NUL byte.
    const char* c_str() const { return view().data(); }

private:
    PageText() = default;
    std::string text_;
    std::vector<std::uint8_t> bytes_;  // when not empty: the text, then the NUL byte
};

// The reply to a request. A value nested past max_json_depth is answered as an error.
// reply_text takes the outcome over: a value that is one raw_json text becomes the message
// around that very buffer, wrapped in place (without a copy when the buffer has room for the
// envelope); any other is written as reply_message writes it.
PageText reply_text(const std::string& page_id, std::int64_t id, Outcome&& outcome);
std::string reply_message(const std::string& page_id, std::int64_t id, const Outcome& outcome);
// Channel messages and events; they fail for a value nested past max_json_depth.
Result<std::string> channel_message(const std::string& page_id, std::int64_t channel, const Json& message);
Result<std::string> event_message(const std::string& page_id, const std::string& event, std::int64_t listener,
                                  const Json& payload);

// Reads a channel reference the page API put into the arguments: the page id and the
// channel id, or nothing.
struct ChannelReference {
    std::string page_id;
    std::int64_t channel = 0;
};
std::optional<ChannelReference> parse_channel_reference(const Json& value);

}  // namespace qv
