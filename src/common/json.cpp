/*
 * Reads JSON text into Json values under a depth limit, describes values for error messages and
 * writes them back as text. Reading is driven by the library's parser, whose events StrictBuilder
 * turns into a tree, keeping the path to the place of a failure. The recursive steps, sorted_copy
 * and write_value, rely on check_json_depth having run first, so they are reached through
 * sorted_json and write_json. A value made by raw_json holds finished JSON text, which the writer
 * copies instead of building it again.
 */
#include "common/json.hpp"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qv {

// Shared by the reader and check_json_depth, so both report the limit in the same words.
std::string too_deep_text() { return "nesting deeper than " + std::to_string(max_json_depth) + " levels"; }

namespace {

// Builds the value from the parser's events (the library's parser keeps its own stack, so
// nothing here recurses), refusing nesting past max_json_depth and, when asked, repeated
// member names.
class StrictBuilder {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // The tree is built directly in root, which must outlive the builder and after a failure holds
    // what was read until then.
    StrictBuilder(Json& root, bool reject_duplicates) : root_(root), reject_duplicates_(reject_duplicates) {}

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const string_t&) { return add(Json(value)); }
    // The parser lends its own string buffer, so the text can be moved out instead of copied.
    bool string(string_t& value) { return add(Json(std::move(value))); }
    bool binary(binary_t& value) { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        Frame& frame = frames_.back();
        // Looked up before the name is added to the set; the other way round every key would count
        // as repeated.
        frame.repeated = frame.has_member(name);
        if (frame.seen && !frame.repeated) frame.seen->insert(name);
        frame.key = std::move(name);
        // Set before the duplicate check fails, so that the reported path ends with the repeated
        // name.
        frame.in_member = true;
        if (frame.repeated && reject_duplicates_) return fail("duplicate field `" + frame.key + "`");
        return true;
    }

    // Keeps two forms of the library's message: the full one, and a short one without the quoted
    // last token and without the leading "[json.exception....] " tag. Returning false ends the
    // parse.
    bool parse_error(std::size_t, const std::string& last_token, const nlohmann::detail::exception& failure) {
        std::string text = failure.what();
        std::string short_text = text;
        const std::string last_read = "; last read: '" + last_token + "'";
        if (auto at = short_text.find(last_read); at != std::string::npos) short_text.erase(at, last_read.size());
        if (auto bracket = short_text.find("] "); short_text.rfind("[json.exception.", 0) == 0 && bracket != std::string::npos)
            short_text.erase(0, bracket + 2);
        failure_ = JsonReadFailure{std::move(text), std::move(short_text), path()};
        return false;
    }

    std::optional<JsonReadFailure> take_failure() { return std::move(failure_); }

private:
    // An array or object being read. Objects with many members keep their names in a set
    // for the duplicate check; small ones are searched directly.
    struct Frame {
        // Points into the parent container. It stays valid because nothing is added to the parent
        // until this container is closed.
        Json* value;
        std::string key;         // the member being read (objects)
        bool in_member = false;  // a key was read and its value is not complete yet
        bool repeated = false;   // that key names a member read before
        std::unique_ptr<std::unordered_set<std::string>> seen;

        bool has_member(const std::string& name) {
            const auto& members = value->get_ref<const Json::object_t&>();
            // The set is built once, when a key arrives with more than 16 members already stored,
            // that is at the 18th key. From then on key() adds each new name itself, so the set
            // stays complete.
            if (!seen && members.size() > 16) {
                seen = std::make_unique<std::unordered_set<std::string>>();
                for (const auto& member : members) seen->insert(member.first);
            }
            if (seen) return seen->count(name) > 0;
            for (const auto& member : members)
                if (member.first == name) return true;
            return false;
        }
    };

    // Places a value where the parser is: the top value, the next element of an array, or
    // the member of an object whose key was read last. Answers where it went.
    Json* place(Json&& value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& frame = frames_.back();
        if (frame.value->is_array()) {
            frame.value->push_back(std::move(value));
            return &frame.value->back();
        }
        auto& members = frame.value->get_ref<Json::object_t&>();
        if (frame.repeated) {
            // Without the duplicate check the last of repeated members wins.
            for (auto& member : members)
                if (member.first == frame.key) {
                    member.second = std::move(value);
                    return &member.second;
                }
        }
        // The name is known to be new, so it is appended without another search and members keep
        // their reading order. The key is copied, not moved, because path() still needs it while
        // the value is open.
        members.emplace_back(frame.key, std::move(value));
        return &members.back().second;
    }

    // Marks the parent's current member as complete, so path() no longer names it. It does nothing
    // at the top level and is harmless for arrays, which do not use the flag.
    void member_done() {
        if (!frames_.empty()) frames_.back().in_member = false;
    }

    bool add(Json&& value) {
        place(std::move(value));
        member_done();
        return true;
    }

    bool open(Json&& container) {
        // Checked before the container is placed: with max_json_depth frames open, one more is
        // refused, so exactly max_json_depth levels are accepted, as in check_json_depth.
        if (frames_.size() >= max_json_depth) return fail(too_deep_text());
        Json* placed = place(std::move(container));
        // The parent's in_member stays true while this container is read, which lets path() pass
        // through it; close() clears it.
        frames_.push_back(Frame{placed, {}, false, false, nullptr});
        return true;
    }

    bool close() {
        // The frame goes first, so that member_done() acts on the parent and not on the container
        // just finished.
        frames_.pop_back();
        member_done();
        return true;
    }

    // Names the way from the top value to the place being read. If reading stops in the value of
    // "b" in {"a":[1,{"b":, the frames give "a", "1" and "b": the array holds two elements, and
    // the open object is its last, at index 2 - 1.
    std::vector<std::string> path() const {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < frames_.size(); ++i) {
            const Frame& frame = frames_[i];
            if (frame.value->is_array()) {
                // An inner array or object being read is this array's last element already;
                // anything else is the element after the last.
                const bool inner_open = i + 1 < frames_.size();
                names.push_back(std::to_string(frame.value->size() - (inner_open ? 1 : 0)));
                continue;
            }
            // Between members there is no current key, so the path ends at the object itself.
            if (!frame.in_member) break;
            names.push_back(frame.key);
        }
        return names;
    }

    bool fail(std::string text) {
        failure_ = JsonReadFailure{text, text, path()};
        return false;
    }

    Json& root_;
    const bool reject_duplicates_;
    std::vector<Frame> frames_;
    std::optional<JsonReadFailure> failure_;
};

}  // namespace

// Callers must look at failure before using value, since value may be half built. Text after the
// top value is a failure too, because sax_parse is strict by default.
JsonReading read_json(std::string_view text, bool reject_duplicates) {
    JsonReading reading;
    StrictBuilder builder(reading.value, reject_duplicates);
    const bool read = Json::sax_parse(text.begin(), text.end(), &builder);
    reading.failure = builder.take_failure();
    // Makes sure a refused text always carries a failure, even if the builder recorded none.
    if (!read && !reading.failure) reading.failure = JsonReadFailure{"unreadable JSON", "unreadable JSON", {}};
    return reading;
}

// Passes on only the full message; a caller that needs the short text or the path uses read_json.
Result<Json> parse_json(std::string_view text, bool reject_duplicates) {
    auto reading = read_json(text, reject_duplicates);
    if (reading.failure) return error(std::move(reading.failure->text));
    return std::move(reading.value);
}

// Walks the tree with its own list instead of recursion, so even a very deep value cannot exhaust
// the call stack here. Scalars are not listed, and raw JSON counts as a scalar, so nesting inside
// its text is not measured.
Status check_json_depth(const Json& value) {
    // Each entry: a container and its depth, the top value at depth 1.
    std::vector<std::pair<const Json*, std::size_t>> waiting;
    if (value.is_structured()) waiting.emplace_back(&value, 1);
    while (!waiting.empty()) {
        auto [container, depth] = waiting.back();
        waiting.pop_back();
        if (depth > max_json_depth) return error(too_deep_text());
        for (const auto& item : *container)
            if (item.is_structured()) waiting.emplace_back(&item, depth + 1);
    }
    return {};
}

std::string shortened_for_message(std::string_view text) {
    if (text.size() <= quoted_text_limit) return std::string(text);
    // text[cut] is the first byte left out. If it is the second byte of a two-byte character, cut
    // moves back by one and the whole character is dropped. The limit counts bytes, without the
    // ellipsis.
    std::size_t cut = quoted_text_limit;
    // Step back over continuation bytes so the prefix ends on a whole UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "…";
}

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        if (text.size() <= quoted_text_limit) return "string " + value.dump();
        // Shortened before it is quoted, so the cut cannot fall inside an escape sequence or lose
        // the closing quote.
        return "string " + Json(shortened_for_message(text)).dump();
    }
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    // Reached by binary values, among them those made by raw_json.
    default:
        return "value";
    }
}

// For the number 5 and "a string" this gives: invalid type: integer `5`, expected a string.
std::string invalid_type(const Json& found, std::string_view expected) {
    return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

namespace {

// Recurses once per level, so the depth must have been checked. Names are ordered by their bytes,
// which puts "Z" before "a"; array elements keep their order.
Json sorted_copy(const Json& value) {
    if (value.is_object()) {
        std::vector<std::pair<std::string, const Json*>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        Json out = Json::object();
        auto& sorted = out.get_ref<Json::object_t&>();
        // Appending straight to the member list keeps the sorted order.
        for (auto& [key, member] : members) sorted.emplace_back(key, sorted_copy(*member));
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(sorted_copy(item));
        return out;
    }
    return value;
}

}  // namespace

Result<Json> sorted_json(const Json& value) {
    // Must come before sorted_copy, whose recursion is bounded only by this check.
    if (auto depth = check_json_depth(value); !depth) return std::move(depth).take_error();
    return sorted_copy(value);
}


namespace {

// Tells already written JSON text from other binary values; is_raw_json compares against it.
constexpr std::uint64_t raw_json_subtype = 0x71;

// Strings of plain ASCII are escaped here (every saved row and every reply passes through);
// any other text goes through the JSON library's own writer, which also replaces invalid UTF-8.
void write_string(const std::string& text, std::string& out) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!plain) {
        out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

}  // namespace

// Nothing is parsed here: the text later goes into the output byte for byte, so the caller must
// pass one complete, valid JSON value.
Json raw_json(std::string_view checked_json_text) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(checked_json_text.data());
    std::vector<std::uint8_t> bytes(first, first + checked_json_text.size());  // one block copy
    return Json::binary(std::move(bytes), raw_json_subtype);
}

// Takes over the caller's buffer, which spares the copy the other overload makes.
Json raw_json(std::vector<std::uint8_t>&& checked_json_bytes) {
    return Json::binary(std::move(checked_json_bytes), raw_json_subtype);
}

bool is_raw_json(const Json& value) {
    return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == raw_json_subtype;
}

namespace {

// Appends to out and recurses once per level, so write_json checks the depth first.
void write_value(const Json& value, std::string& out, MemberOrder order) {
    switch (value.type()) {
    case Json::value_t::object: {
        // Sorting pointers to the members leaves the value untouched and copies no keys or
        // subtrees.
        std::vector<std::pair<const std::string*, const Json*>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
        if (order == MemberOrder::sorted)
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        out += '{';
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i) out += ',';
            write_string(*members[i].first, out);
            out += ':';
            write_value(*members[i].second, out, order);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ',';
            first = false;
            write_value(item, out, order);
        }
        out += ']';
        break;
    }
    case Json::value_t::string:
        write_string(value.get_ref<const std::string&>(), out);
        break;
    case Json::value_t::null:
        out += "null";
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case Json::value_t::binary:
        // The held text is copied as it stands, so the member order asked for has no effect inside
        // it.
        if (is_raw_json(value)) {
            const auto& bytes = value.get_binary();
            out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            break;
        }
        // Other binary values take the library's own form, like the floating point numbers below.
        [[fallthrough]];
    default:
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
        break;
    }
}

}  // namespace

Status write_json(const Json& value, std::string& out, MemberOrder order) {
    // Checked before anything is written, so a value that is too deep leaves out as it was.
    if (auto depth = check_json_depth(value); !depth) return depth;
    write_value(value, out, order);
    return {};
}

namespace {

// About the length of the text of an object whose members are mostly held as their written
// text (the settings row, megabytes long): its text is written into one buffer of that room
// instead of one grown by doubling, which would touch twice the memory. Other values get none.
std::size_t written_object_room(const Json& value) {
    if (!value.is_object()) return 0;
    // 2 is for the braces; each member adds its key and 4 for two quotes, colon and comma, then
    // its raw text size or a flat 64. {"a":null} gets 2 + 1 + 4 + 64 = 71. Being too low does no
    // harm, as the string still grows.
    std::size_t room = 2;
    for (const auto& [key, member] : value.items())
        room += key.size() + 4 + (is_raw_json(member) ? member.get_binary().size() : 64);
    return room;
}

}  // namespace

Result<std::string> write_json(const Json& value, MemberOrder order) {
    std::string out;
    out.reserve(written_object_room(value));
    if (auto written = write_json(value, out, order); !written) return std::move(written).take_error();
    return out;
}

// Objects that differ only in member order give the same text: {"b":1,"a":2} becomes
// {"a":2,"b":1}. Members held as raw JSON keep their inner order.
Result<std::string> canonical_json(const Json& value) { return write_json(value, MemberOrder::sorted); }

}  // namespace qv
