// The shape of a native command: its name, where it runs, the parameters injected by the
// shell and the JSON arguments it takes from the page, in declaration order; and the
// invocation a body receives once every parameter has been filled.
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qv {

class AppHandle;
class WindowHandle;

enum class Runs { main, task };

enum class Injected { window, app, database_path, gate, saved };

enum class ArgKind { text, yes_no, u32, u64, json_list, text_map, record, channel };

// Turns a record argument's JSON into the command's own type, or the decoder's detail text.
using RecordDecoder = std::function<Result<std::any>(const Json&)>;

struct ArgSpec {
    std::string key;
    ArgKind kind;
    bool optional = false;
    std::string record_name;  // for ArgKind::record
};

// Sends one JSON message to the page that created the channel, in order.
// Fails when the page is gone or the message cannot be delivered.
using ChannelSender = std::function<Status(const Json&)>;

// One filled JSON argument: absent (an optional argument that was missing or null) or its value.
struct ArgValue {
    bool present = false;
    Json json;            // text, yes/no, numbers, lists and text maps, and the record's JSON
    std::any record;      // the decoded record
    ChannelSender channel;
};

// Everything a body receives.
struct Invocation {
    AppHandle& app;
    WindowHandle* window;  // the calling window (may be null in tests of bodies without one)
    const std::string& command;
    std::vector<ArgValue> args;  // in declaration order of the JSON arguments

    const ArgValue& arg(std::size_t index) const { return args.at(index); }
    const std::string text(std::size_t index) const { return args.at(index).json.get<std::string>(); }
    template <class T>
    const T& record(std::size_t index) const { return std::any_cast<const T&>(args.at(index).record); }
};

// A body answers a JSON value (null for "nothing" and for the null cases) or an error text.
using Outcome = Result<Json>;
using CommandBody = std::function<Outcome(Invocation&)>;

struct CommandSpec {
    std::string name;
    Runs runs;
    std::vector<Injected> injected;
    std::vector<ArgSpec> args;
    // Sentence placed before the runtime's description when a blocking step ends abnormally
    // (empty: the description alone).
    std::string abnormal_end_prefix;
};

}  // namespace qv
