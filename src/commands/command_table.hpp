// The table of the 38 native commands: each row's spec, its body and the decoders of the
// record arguments. Bodies that are not built yet answer not_available_text.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_definition.hpp"

namespace qv {

inline constexpr std::string_view not_available_text = "Denne funksjonen er ikke tilgjengelig ennå.";

// Turns a channel reference found in the arguments into a sender tied to the calling page;
// nothing when the value is no channel of that page.
using ChannelBinder = std::function<std::optional<ChannelSender>(const Json& reference)>;

class CommandTable {
public:
    CommandTable();  // the 38 rows, every body answering not_available_text

    const CommandSpec* find(std::string_view name) const;
    const std::vector<CommandSpec>& specs() const { return specs_; }

    void set_body(std::string_view name, CommandBody body);
    void set_record_decoder(std::string_view record_name, RecordDecoder decoder);
    const CommandBody& body(std::string_view name) const;

    // Fills the JSON arguments of a command in declaration order; the first failure gives
    // the bridge's text ("invalid args `{key}` for command `{command}`: ...").
    Result<std::vector<ArgValue>> decode_args(const CommandSpec& spec, const Json& args,
                                              const ChannelBinder& bind_channel) const;

private:
    std::vector<CommandSpec> specs_;
    std::map<std::string, CommandBody, std::less<>> bodies_;
    std::map<std::string, RecordDecoder, std::less<>> record_decoders_;
};

// "Command {name} not found"
std::string command_not_found_text(std::string_view name);

}  // namespace qv
