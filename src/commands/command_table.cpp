/*
 * Holds the fixed list of commands and turns a page's JSON into the values their bodies read. The
 * constructor gives every row a body that only answers an error; registration then replaces bodies
 * and installs record decoders, and a check tells whether a record argument still lacks one. For a
 * call, the row is looked up by name, its arguments are decoded against it, and the body is
 * fetched by the same name. Decoded values keep the order of the row, because Invocation finds
 * them by index.
 */
#include "commands/command_table.hpp"

#include <limits>
#include <stdexcept>

namespace qv {
namespace {

// These helpers make required arguments; wrapping one in optional() is what lets it be missing or
// null.
ArgSpec text(std::string key) { return {std::move(key), ArgKind::text}; }
ArgSpec yes_no(std::string key) { return {std::move(key), ArgKind::yes_no}; }
ArgSpec u32(std::string key) { return {std::move(key), ArgKind::u32}; }
ArgSpec u64(std::string key) { return {std::move(key), ArgKind::u64}; }
ArgSpec list(std::string key) { return {std::move(key), ArgKind::json_list}; }
ArgSpec record(std::string key, std::string name) { return {std::move(key), ArgKind::record, false, std::move(name)}; }
ArgSpec optional(ArgSpec spec) {
    spec.optional = true;
    return spec;
}

// A row gives the name, where it runs, the injected states, the arguments and, for some, the
// sentence for an abnormal end. Row and body must change together: reading a state or argument the
// row does not declare throws. A new row answers not_available_text until set_body is called for
// it.
std::vector<CommandSpec> command_rows() {
    using I = Injected;
    const Runs M = Runs::main;
    const Runs T = Runs::task;
    const Runs W = Runs::worker;
    return {
        {"load_local_app_state", W, {I::database_path}, {}},
        {"save_local_app_state", M, {I::database_path, I::gate}, {record("state", "LocalAppState")}},
        {"save_local_app_changes", M, {I::database_path, I::gate}, {record("changes", "LocalAppChanges")}},
        {"local_database_path", M, {I::database_path}, {}},
        {"queue_sync_operation", M, {I::database_path, I::gate},
         {text("entityType"), text("entityId"), text("operation"), text("payloadJson")}},
        {"get_sync_queue_overview", M, {I::database_path}, {}},
        {"read_inrx_people", T, {}, {}},
        {"print_start_groups", T, {}, {}},
        {"export_hurtig_nsf", T, {}, {text("eventNumber"), list("results")}},
        {"export_norgesfelt_xlsx", M, {}, {record("export", "NorgesfeltExport")}},
        {"export_local_backup", M, {I::database_path, I::saved}, {}},
        {"import_local_backup", M, {I::database_path, I::gate}, {}},
        {"list_automatic_backups", M, {I::database_path}, {}},
        {"open_automatic_backup_folder", M, {I::database_path}, {}},
        {"create_cloud_backup", M, {I::database_path, I::gate}, {record("state", "LocalAppState")}},
        {"read_saved_backup_for_upload", M, {I::saved}, {}},
        {"save_downloaded_backup", T, {I::database_path},
         {text("filename"), text("dataBase64"), text("sha256")}, "Kunne ikke åpne lagringsdialogen: "},
        {"reset_local_database", M, {I::database_path, I::gate, I::saved}, {}},
        {"reset_local_event_data", M, {I::database_path, I::gate, I::saved}, {}},
        {"finish_local_database_reset", M, {I::gate}, {}},
        {"megalink_exchange", T, {},
         {text("exchangeId"), u32("group"), optional(text("content")),
          optional({"onFile", ArgKind::channel}), optional({"pausedFiles", ArgKind::text_map}),
          optional({"knownFiles", ArgKind::text_map})}},
        {"megalink_folder_monitor", T, {}, {text("exchangeId")}},
        {"megalink_folder_status", T, {}, {yes_no("test")}},
        {"choose_megalink_folder", T, {}, {}},
        {"set_megalink_remember_folder", T, {}, {yes_no("remember")}},
        {"clear_megalink_folder", T, {}, {text("expectedFolder")}},
        {"export_megalink_catalog", T, {}, {}},
        {"get_device_identity", M, {}, {}},
        {"sign_pc_sync_request", M, {}, {u64("timestamp"), text("nonce"), text("payload")}},
        {"load_remembered_account", M, {}, {}},
        {"save_remembered_account", M, {}, {optional(record("account", "RememberedAccount"))}},
        {"open_tablet_test", T, {}, {}, "Kunne ikke kontrollere den lokale nettbrettesten: "},
        {"load_tablet_staff_password", M, {}, {text("accountId"), text("loginVersion"), yes_no("reveal")}},
        {"save_tablet_staff_password", M, {}, {text("accountId"), text("loginVersion"), text("password")}},
        {"open_storskjerm", M, {}, {}},
        {"open_quorvalinde_live", M, {}, {}},
        {"download_app_update", T, {}, {text("downloadUrl"), text("sha256"), u64("sizeBytes")},
         "Kunne ikke åpne nedlastingen: "},
        {"install_downloaded_app_update", T, {}, {}, "Kunne ikke starte oppdateringen: "},
    };
}

// Checks one value that is present against its declared kind. The errors do not name the argument;
// decode_args puts that in front. The value is not const because a record decoder may take it
// apart, while the other kinds copy it.
template <class Decoders>
Result<ArgValue> decode_value(const ArgSpec& spec, Json& value, const Decoders& records,
                              const ChannelBinder& bind_channel) {
    ArgValue out;
    out.present = true;
    switch (spec.kind) {
    case ArgKind::text:
        if (!value.is_string()) return error(invalid_type(value, "a string"));
        out.json = value;
        break;
    case ArgKind::yes_no:
        if (!value.is_boolean()) return error(invalid_type(value, "a boolean"));
        out.json = value;
        break;
    case ArgKind::u32:
    case ArgKind::u64: {
        const char* expected = spec.kind == ArgKind::u32 ? "u32" : "u64";
        // A number written with a decimal point is a float to the JSON library, so even 5.0 is
        // refused.
        if (value.is_number_integer()) {
            // The sign is tested before the unsigned read, where -1 would turn into
            // 18446744073709551615. For u32, 4294967295 passes and 4294967296 is refused.
            const bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
            if (negative || (spec.kind == ArgKind::u32 &&
                             value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()))
                return error("invalid value: " + describe_json_value(value) + ", expected " + expected);
        } else {
            return error(invalid_type(value, expected));
        }
        out.json = value;
        break;
    }
    case ArgKind::json_list:
        if (!value.is_array()) return error(invalid_type(value, "a sequence"));
        out.json = value;
        break;
    case ArgKind::text_map:
        if (!value.is_object()) return error(invalid_type(value, "a map"));
        // Every member is tested here because Invocation::text_map later reads each as a string,
        // which would throw on another type.
        for (const auto& [key, member] : value.items()) {
            if (!member.is_string()) return error(invalid_type(member, "a string"));
        }
        out.json = value;
        break;
    case ArgKind::record: {
        auto decoder = records.find(spec.record_name);
        if (decoder == records.end()) return error("no decoder for struct " + spec.record_name);
        // The record holds what the body reads: the JSON is handed to its decoder, not kept.
        auto decoded = decoder->second.decode(std::move(value));
        if (!decoded) return std::move(decoded).take_error();
        // Stored under its exact C++ type; record<T> throws when the body asks for a different
        // one.
        out.record = std::move(decoded).value();
        break;
    }
    case ArgKind::channel: {
        // Stays empty when the value is not a string, when there is no binder and when the binder
        // refuses; all three get the same error.
        std::optional<ChannelSender> sender;
        if (value.is_string() && bind_channel) sender = bind_channel(value);
        if (!sender) return error(invalid_type(value, "a channel reference of the calling page"));
        out.json = value;
        out.channel = std::move(*sender);
        break;
    }
    }
    return out;
}

}  // namespace

CommandTable::CommandTable() : specs_(command_rows()) {
    for (const auto& spec : specs_) {
        bodies_[spec.name] = [](Invocation&) -> Outcome { return error(std::string(not_available_text)); };
    }
}

// Null for an unknown name. The pointer leads into the table's own rows, so it must not outlive
// the table.
const CommandSpec* CommandTable::find(std::string_view name) const {
    for (const auto& spec : specs_) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

// A name without a row throws, so a misspelt registration fails at once instead of leaving a body
// that is never reached. A second call for the same name replaces the first body.
void CommandTable::set_body(std::string_view name, CommandBody body) {
    if (!find(name)) throw std::logic_error("no such command: " + std::string(name));
    bodies_[std::string(name)] = std::move(body);
}

// The record name is not compared with the rows, and installing again replaces the earlier
// decoder. Keeping a pointer to the type is enough, since type_info objects last as long as the
// program.
void CommandTable::install_record_decoder(std::string_view record_name, const std::type_info& type,
                                          std::function<Result<std::any>(Json&&)> decode) {
    record_decoders_[std::string(record_name)] = RecordDecoder{&type, std::move(decode)};
}

const std::type_info* CommandTable::record_type(std::string_view record_name) const {
    auto it = record_decoders_.find(record_name);
    return it == record_decoders_.end() ? nullptr : it->second.type;
}

// Meant to run after the decoders are installed; it reports the first gap in row order, not all of
// them. Without it, a gap would show only when the command is called.
Status CommandTable::check_record_decoders() const {
    for (const auto& spec : specs_) {
        for (const auto& arg : spec.args) {
            if (arg.kind == ArgKind::record && !record_decoders_.contains(arg.record_name))
                return error("command `" + spec.name + "` takes the record `" + arg.record_name + "` (argument `" +
                             arg.key + "`), but no decoder of it is installed");
        }
    }
    return {};
}

// Accepts every JSON object without looking at its fields, and copies it instead of taking it
// apart.
RecordDecoderOf<Json> any_object_decoder(std::string record_name) {
    return [record_name = std::move(record_name)](const Json& value) -> Result<Json> {
        if (!value.is_object()) return error(invalid_type(value, "struct " + record_name));
        return value;
    };
}

// Unlike find, this throws for an unknown name, so a name from the page should go through find
// first. The reference shows a body set later under the same name.
const CommandBody& CommandTable::body(std::string_view name) const {
    auto it = bodies_.find(name);
    if (it == bodies_.end()) throw std::logic_error("no such command: " + std::string(name));
    return it->second;
}

// Stops at the first argument that fails. Keys the row does not declare are ignored. Records are
// moved out of args, so the same JSON should not be decoded twice.
Result<std::vector<ArgValue>> CommandTable::decode_args(const CommandSpec& spec, Json& args,
                                                        const ChannelBinder& bind_channel) const {
    std::vector<ArgValue> values;
    values.reserve(spec.args.size());
    for (const auto& arg : spec.args) {
        const std::string prefix = "invalid args `" + arg.key + "` for command `" + spec.name + "`: ";
        Json* found = nullptr;
        // Anything but an object counts as having no keys, so null is enough for a command without
        // required arguments.
        if (args.is_object()) {
            auto it = args.find(arg.key);
            if (it != args.end()) found = &*it;
        }
        // Null means absent only for an optional argument. A required text that is null goes on to
        // decode_value and fails there on its type.
        if (!found || (arg.optional && found->is_null())) {
            if (arg.optional) {
                // An absent argument still takes its place. Without it, a megalink_exchange call
                // lacking content would have onFile at index 2, where Invocation expects content.
                values.emplace_back();
                continue;
            }
            return error(prefix + "command " + spec.name + " missing required key " + arg.key);
        }
        // Decoders copy and walk the value; one nested too deep is refused before they run.
        if (auto depth = check_json_depth(*found); !depth) return error(prefix + depth.error());
        auto decoded = decode_value(arg, *found, record_decoders_, bind_channel);
        if (!decoded) return decoded.failure().with_text(prefix + decoded.error());
        values.push_back(std::move(decoded).value());
    }
    return values;
}

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

}  // namespace qv
