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
struct PageMessage {
    std::optional<ReplyAddress> reply_to;
    Result<PageRequest> request = error("");
};
PageMessage read_page_message(std::string_view text);

// The reply to a request. A value nested past max_json_depth is answered as an error.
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
