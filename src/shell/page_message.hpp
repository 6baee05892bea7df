// The messages between a page and the native side, shared by the desktop shell and the
// test host. A page sends {pageId, kind:"invoke", id, cmd, args}; the native side answers
// {pageId, kind:"reply", id, ok, value|error}, and pushes {pageId, kind:"channel", channel,
// message} and {pageId, kind:"event", event, listener, payload}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_definition.hpp"
#include "common/json.hpp"

namespace qv {

struct PageRequest {
    std::string page_id;
    std::int64_t id = 0;
    std::string command;
    Json args;
};

// Reads an invoke message; nothing when the text is no such message.
std::optional<PageRequest> parse_page_request(const std::string& text);

std::string reply_message(const std::string& page_id, std::int64_t id, const Outcome& outcome);
std::string channel_message(const std::string& page_id, std::int64_t channel, const Json& message);
std::string event_message(const std::string& page_id, const std::string& event, std::int64_t listener,
                          const Json& payload);

// Reads a channel reference the page API put into the arguments: the page id and the
// channel id, or nothing.
struct ChannelReference {
    std::string page_id;
    std::int64_t channel = 0;
};
std::optional<ChannelReference> parse_channel_reference(const Json& value);

}  // namespace qv
