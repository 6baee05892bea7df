/*
 * Writes a JSON value by walking it recursively and appending each piece to one output string.
 * Objects are visited through a sorted list of pointers, so two objects with the same members in
 * different order give the same text. Strings and keys share one escaping routine.
 */
#include "local_store/canonical_text.hpp"

#include <algorithm>
#include <vector>

namespace qv {
namespace {

// Strings of plain ASCII are escaped here; any other text goes through the JSON library's
// own writer, which also replaces invalid UTF-8.
void append_string(const std::string& text, std::string& out) {
    // char may be signed, and then a byte of 0x80 or more would be negative and pass as ASCII
    // without the cast.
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

void append_canonical_json(const Json& value, std::string& out) {
    switch (value.type()) {
    case Json::value_t::object: {
        std::vector<std::pair<const std::string*, const Json*>> members;
        members.reserve(value.size());
        // Only pointers are collected, so the value must stay unchanged until the loop below has
        // written its members.
        for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
        // Bytes are compared, not numbers or letters of a language: "Z" comes before "a", and
        // "a10" before "a2".
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        out += '{';
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i) out += ',';
            append_string(*members[i].first, out);
            out += ':';
            append_canonical_json(*members[i].second, out);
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
            append_canonical_json(item, out);
        }
        out += ']';
        break;
    }
    case Json::value_t::string:
        append_string(value.get_ref<const std::string&>(), out);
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
        // Unsigned values have their own case because one above the signed 64-bit maximum, such as
        // 18446744073709551615, would come out negative through the case above.
        out += std::to_string(value.get<std::uint64_t>());
        break;
    default:
        // Floating-point numbers land here and keep their fraction mark, so 2.0 stays "2.0" and is
        // not confused with the integer 2; NaN and infinity become null.
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
        break;
    }
}

std::string stored_json_text(const Json& value) {
    std::string out;
    append_canonical_json(value, out);
    return out;
}

}  // namespace qv
