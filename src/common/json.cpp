#include "common/json.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace qv {

Result<Json> parse_json(std::string_view text, bool reject_duplicates) {
    std::vector<std::set<std::string>> seen;
    std::string duplicate;
    auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            seen.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            if (!seen.empty()) seen.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second &&
                duplicate.empty()) {
                duplicate = parsed.get<std::string>();
            }
            break;
        default:
            break;
        }
        return true;
    };
    try {
        Json value = reject_duplicates ? Json::parse(text.begin(), text.end(), callback)
                                       : Json::parse(text.begin(), text.end());
        if (!duplicate.empty()) return error("duplicate field `" + duplicate + "`");
        return value;
    } catch (const Json::exception& e) {
        return error(e.what());
    }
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
    case Json::value_t::string:
        return "string " + value.dump();
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

std::string invalid_type(const Json& found, std::string_view expected) {
    return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

Json sorted_json(const Json& value) {
    if (value.is_object()) {
        std::vector<std::pair<std::string, const Json*>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        Json out = Json::object();
        for (auto& [key, member] : members) out[key] = sorted_json(*member);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(sorted_json(item));
        return out;
    }
    return value;
}


namespace {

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

Json raw_json(std::string_view checked_json_text) {
    std::vector<std::uint8_t> bytes(checked_json_text.begin(), checked_json_text.end());
    return Json::binary(std::move(bytes), raw_json_subtype);
}

bool is_raw_json(const Json& value) {
    return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == raw_json_subtype;
}

void write_json(const Json& value, std::string& out, MemberOrder order) {
    switch (value.type()) {
    case Json::value_t::object: {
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
            write_json(*members[i].second, out, order);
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
            write_json(item, out, order);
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
        if (is_raw_json(value)) {
            const auto& bytes = value.get_binary();
            out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            break;
        }
        [[fallthrough]];
    default:
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
        break;
    }
}

std::string write_json(const Json& value, MemberOrder order) {
    std::string out;
    write_json(value, out, order);
    return out;
}

std::string canonical_json(const Json& value) { return write_json(value, MemberOrder::sorted); }

}  // namespace qv
