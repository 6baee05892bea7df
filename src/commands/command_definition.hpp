// The shape of a native command: its name, where it runs, the process-wide states handed to
// its body and the JSON arguments it takes from the page; and the invocation a body receives
// once every argument has been decoded. A body reads its arguments by key
// (call.text("entityType"), call.channel("onFile")); every read is checked against the row,
// so a key the row does not declare, or declares with another kind, is a programming error
// (std::logic_error, answered as the command's error text), never a silent wrong value.
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "states/app_states.hpp"

namespace qv {

class AppHandle;
class WindowHandle;

// main: a synchronous command, run on the main thread while the main queue is held.
// task: an asynchronous command, run as a task; the page may have other requests answered
// before it. worker: a long read run as a task, so that the main thread (and the other
// window) is not held meanwhile, while the calling page's later requests wait for its
// answer: that page sees its answers in the order of its requests, as with a synchronous one.
enum class Runs { main, task, worker };

// The process-wide states a body is handed; the page can never send them. Every body also
// receives the application handle and the calling window.
enum class Injected { database_path, gate, saved };

enum class ArgKind { text, yes_no, u32, u64, json_list, text_map, record, channel };

struct ArgSpec {
    std::string key;
    ArgKind kind;
    bool optional = false;
    std::string record_name;  // for ArgKind::record
};

// Sends one JSON message to the page that created the channel, in order.
// Fails when the page is gone or the message cannot be delivered.
using ChannelSender = std::function<Status(const Json&)>;

// One decoded JSON argument: absent (an optional argument that was missing or null) or its value.
struct ArgValue {
    bool present = false;
    Json json;            // text, yes/no, numbers, lists and text maps (null for a record)
    std::any record;      // the decoded record, of the C++ type its decoder was registered with
    ChannelSender channel;
};

struct CommandSpec {
    std::string name;
    Runs runs;
    std::vector<Injected> injected;
    std::vector<ArgSpec> args;
    // Sentence placed before the runtime's description when a blocking step ends abnormally
    // (empty: the description alone).
    std::string abnormal_end_prefix;

    const ArgSpec* arg(std::string_view key) const {
        for (const auto& a : args) {
            if (a.key == key) return &a;
        }
        return nullptr;
    }
    bool injects(Injected state) const {
        for (auto i : injected) {
            if (i == state) return true;
        }
        return false;
    }
};

// Everything a body receives.
class Invocation {
public:
    Invocation(AppHandle& app, WindowHandle* window, const CommandSpec& spec, std::vector<ArgValue> values)
        : app(app), window(window), command(spec.name), spec_(spec), values_(std::move(values)) {}

    AppHandle& app;
    WindowHandle* window;  // the calling window (may be null in tests of bodies without one)
    const std::string& command;

    // True when the row's optional argument `key` was given (not missing, not null).
    bool has(std::string_view key) const { return slot(key).present; }
    // The argument's JSON as the page sent it; null when an optional argument is absent, and
    // for a record, which its decoded value holds (record<T>).
    const Json& json(std::string_view key) const { return slot(key).json; }

    const std::string& text(std::string_view key) const { return given(key, ArgKind::text).json.get_ref<const std::string&>(); }
    std::optional<std::string> optional_text(std::string_view key) const {
        const auto& value = slot(key, ArgKind::text);
        if (!value.present) return std::nullopt;
        return value.json.get<std::string>();
    }
    bool yes_no(std::string_view key) const { return given(key, ArgKind::yes_no).json.get<bool>(); }
    std::uint32_t u32(std::string_view key) const { return given(key, ArgKind::u32).json.get<std::uint32_t>(); }
    std::uint64_t u64(std::string_view key) const { return given(key, ArgKind::u64).json.get<std::uint64_t>(); }
    const Json& list(std::string_view key) const { return given(key, ArgKind::json_list).json; }
    // An optional text map that is absent reads as empty.
    std::map<std::string, std::string> text_map(std::string_view key) const {
        std::map<std::string, std::string> out;
        const auto& value = slot(key, ArgKind::text_map);
        if (!value.present) return out;
        for (const auto& [name, member] : value.json.items()) out.emplace(name, member.get<std::string>());
        return out;
    }
    const ChannelSender& channel(std::string_view key) const { return given(key, ArgKind::channel).channel; }

    template <class T>
    const T& record(std::string_view key) const {
        const auto& value = given(key, ArgKind::record);
        const T* decoded = std::any_cast<T>(&value.record);
        if (!decoded)
            throw std::logic_error("record `" + std::string(key) + "` of command `" + command +
                                   "` was not decoded as the type the body reads");
        return *decoded;
    }

    // The states the row injects, from the application's registry. Asking for one the row
    // does not inject, or one not registered yet, throws std::logic_error.
    const std::filesystem::path& database_path() const;
    LocalResetGate& reset_gate() const;
    SavedBackupUpload& saved_backup() const;

private:
    const ArgValue& slot(std::string_view key, std::optional<ArgKind> kind = std::nullopt) const {
        for (std::size_t i = 0; i < spec_.args.size(); ++i) {
            if (spec_.args[i].key != key) continue;
            if (kind && spec_.args[i].kind != *kind)
                throw std::logic_error("argument `" + std::string(key) + "` of command `" + command +
                                       "` is read as another kind than its row declares");
            return values_.at(i);
        }
        throw std::logic_error("command `" + command + "` has no argument `" + std::string(key) + "`");
    }
    const ArgValue& given(std::string_view key, ArgKind kind) const {
        const auto& value = slot(key, kind);
        if (!value.present)
            throw std::logic_error("optional argument `" + std::string(key) + "` of command `" + command +
                                   "` is read without checking has()");
        return value;
    }
    void require(Injected state, const char* what) const;

    const CommandSpec& spec_;
    std::vector<ArgValue> values_;
};

// A body answers a JSON value (null for "nothing" and for the null cases) or an error.
using Outcome = Result<Json>;
using CommandBody = std::function<Outcome(Invocation&)>;

// Turns a record argument's JSON into a value of the command's own type, or the decoder's
// detail text. The JSON is the request's own and read by nothing after the decoder, which may
// take parts of it instead of copying them (a large list of a write).
template <class T>
using RecordDecoderOf = std::function<Result<T>(Json&&)>;

}  // namespace qv
