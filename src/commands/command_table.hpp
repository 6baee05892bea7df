// The table of the 38 native commands: each row's spec, its body and the decoders of the
// record arguments, each registered with the C++ type it produces. Bodies that are not
// built yet answer not_available_text. The table knows no module: the program's modules
// install their bodies and decoders from main/ (module_registration).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "commands/command_definition.hpp"

namespace qv {

inline constexpr std::string_view not_available_text = "Denne funksjonen er ikke tilgjengelig ennå.";

// Turns a channel reference found in the arguments into a sender tied to the calling page;
// nothing when the value is no channel of that page.
using ChannelBinder = std::function<std::optional<ChannelSender>(const Json& reference)>;

class CommandTable {
public:
    CommandTable();  // the 38 rows, every body answering not_available_text, no record decoder

    const CommandSpec* find(std::string_view name) const;
    const std::vector<CommandSpec>& specs() const { return specs_; }

    void set_body(std::string_view name, CommandBody body);
    const CommandBody& body(std::string_view name) const;

    // Installs the decoder of the record named record_name (as the rows name it), producing
    // values of type T; a body reads them with call.record<T>(key).
    template <class T>
    void set_record_decoder(std::string_view record_name, RecordDecoderOf<T> decode) {
        install_record_decoder(record_name, typeid(T), [decode = std::move(decode)](Json&& value) -> Result<std::any> {
            auto decoded = decode(std::move(value));
            if (!decoded) return std::move(decoded).take_error();
            return std::any(std::move(decoded).value());
        });
    }
    // The C++ type the record's decoder produces, or null when none is installed.
    const std::type_info* record_type(std::string_view record_name) const;

    // Fails, naming the first command and record, when a row takes a record that has no
    // decoder; the program refuses to start with such a table.
    Status check_record_decoders() const;

    // Decodes the JSON arguments of a command in declaration order; the first failure gives
    // the bridge's text ("invalid args `{key}` for command `{command}`: ..."). A record's
    // decoder takes what it keeps out of `args`.
    Result<std::vector<ArgValue>> decode_args(const CommandSpec& spec, Json& args,
                                              const ChannelBinder& bind_channel) const;

private:
    struct RecordDecoder {
        const std::type_info* type;
        std::function<Result<std::any>(Json&&)> decode;
    };
    void install_record_decoder(std::string_view record_name, const std::type_info& type,
                                std::function<Result<std::any>(Json&&)> decode);

    std::vector<CommandSpec> specs_;
    std::map<std::string, CommandBody, std::less<>> bodies_;
    std::map<std::string, RecordDecoder, std::less<>> record_decoders_;
};

// The neutral decoder of a record whose module is not built yet: any JSON object, kept as it
// is; anything else is refused as the record's decoder would ("expected struct {name}").
RecordDecoderOf<Json> any_object_decoder(std::string record_name);

// "Command {name} not found"
std::string command_not_found_text(std::string_view name);

}  // namespace qv
