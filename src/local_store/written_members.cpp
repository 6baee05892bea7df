#include "local_store/written_members.hpp"
#include "common/utf8.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace qv {
namespace {

// One open array or object; for an object the last member name, as stored.
struct Frame {
    bool object = false;
    bool has_previous = false;
    bool previous_escaped = false;
    std::string_view previous;
};

// Decodes a stored name holding only the escapes the writer makes.
std::string unescaped(std::string_view stored, bool escaped) {
    if (!escaped) return std::string(stored);
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] != '\\') {
            out += stored[i];
            continue;
        }
        const char kind = stored[++i];
        switch (kind) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            unsigned code = 0;
            std::from_chars(stored.data() + i + 3, stored.data() + i + 5, code, 16);
            out += static_cast<char>(code);
            i += 4;
            break;
        }
        default: out += kind; break;  // '"' and '\\'
        }
    }
    return out;
}

// A single forward pass that accepts only text the writer could have made.
class WrittenFormCheck {
public:
    explicit WrittenFormCheck(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // Members of the top-level object, when the whole text is in written form.
    std::optional<std::vector<WrittenMember>> run() {
        if (p_ == end_ || *p_ != '{') return std::nullopt;
        std::vector<WrittenMember> members;
        const char* member_value = nullptr;
        std::string member_name;
        for (;;) {
            // A value is expected here.
            if (p_ == end_) return std::nullopt;
            if (frames_.size() == 1 && frames_[0].object) member_value = p_;
            const char c = *p_;
            if (c == '{' || c == '[') {
                if (frames_.size() >= max_json_depth) return std::nullopt;
                frames_.push_back(Frame{c == '{'});
                ++p_;
                if (p_ != end_ && *p_ == (c == '{' ? '}' : ']')) {
                    ++p_;
                    frames_.pop_back();
                } else {
                    if (c == '{' && !member_name_here(member_name)) return std::nullopt;
                    continue;
                }
            } else if (c == '"') {
                bool escaped = false;
                if (!string(escaped)) return std::nullopt;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                if (!number()) return std::nullopt;
            } else if (!literal("true") && !literal("false") && !literal("null")) {
                return std::nullopt;
            }

            // After a value: close what ends here, then the next element or member.
            for (;;) {
                if (frames_.size() == 1 && member_value) {
                    members.push_back({std::move(member_name), std::string_view(member_value, p_ - member_value)});
                    member_name.clear();
                    member_value = nullptr;
                }
                if (frames_.empty()) {
                    if (p_ != end_) return std::nullopt;
                    return members;
                }
                if (p_ == end_) return std::nullopt;
                if (*p_ == ',') {
                    ++p_;
                    if (frames_.back().object && !member_name_here(member_name)) return std::nullopt;
                    break;
                }
                if (*p_ != (frames_.back().object ? '}' : ']')) return std::nullopt;
                ++p_;
                frames_.pop_back();
            }
        }
    }

private:
    bool literal(const char* word) {
        const std::size_t length = std::strlen(word);
        if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) return false;
        p_ += length;
        return true;
    }

    // A member name after '{' or ',', above the previous one, and the colon after it. The
    // name of a top-level member is kept (unescaped) in top_name.
    bool member_name_here(std::string& top_name) {
        if (p_ == end_ || *p_ != '"') return false;
        const char* start = p_ + 1;
        bool escaped = false;
        if (!string(escaped)) return false;
        const std::string_view name(start, static_cast<std::size_t>(p_ - 1 - start));
        Frame& frame = frames_.back();
        if (frame.has_previous) {
            const bool ascending = escaped || frame.previous_escaped
                                       ? unescaped(frame.previous, frame.previous_escaped) < unescaped(name, escaped)
                                       : frame.previous < name;
            if (!ascending) return false;
        }
        frame.has_previous = true;
        frame.previous = name;
        frame.previous_escaped = escaped;
        if (frames_.size() == 1) top_name = unescaped(name, escaped);
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        return true;
    }

    // From the opening quote to just after the closing one: raw UTF-8, and only the escapes
    // the writer makes (the short forms, \u00xx in lower case for the other control bytes).
    bool string(bool& escaped) {
        return scan_json_string(p_, end_, escaped, [this] { return escape(); });
    }

    bool escape() {
        ++p_;
        if (p_ == end_) return false;
        switch (*p_) {
        case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
            ++p_;
            return true;
        case 'u': {
            if (end_ - p_ < 5 || p_[1] != '0' || p_[2] != '0') return false;
            const auto lower_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
            if (!lower_hex(p_[3]) || !lower_hex(p_[4])) return false;
            unsigned code = 0;
            std::from_chars(p_ + 3, p_ + 5, code, 16);
            if (code >= 0x20 || code == '\b' || code == '\f' || code == '\n' || code == '\r' || code == '\t') return false;
            p_ += 5;
            return true;
        }
        default:
            return false;
        }
    }

    // One multi-byte UTF-8 sequence: shortest form, no surrogates, at most U+10FFFF.

    // A whole number as the writer writes an integer (no leading zero, no "-0", in the range
    // read as one); any other number only when the writer writes its value back the same.
    bool number() {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        const char* first_digit = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        if (p_ == first_digit) return false;
        const bool whole = p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
        if (whole) {
            if (*first_digit == '0' && (p_ - first_digit > 1 || start != first_digit)) return false;
            if (start != first_digit) {
                std::int64_t value = 0;
                const auto read = std::from_chars(start, p_, value);
                return read.ec == std::errc() && read.ptr == p_;
            }
            std::uint64_t value = 0;
            const auto read = std::from_chars(start, p_, value);
            return read.ec == std::errc() && read.ptr == p_;
        }
        while (p_ != end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == 'e' || *p_ == 'E' || *p_ == '+' ||
                              *p_ == '-'))
            ++p_;
        const std::string_view token(start, static_cast<std::size_t>(p_ - start));
        auto value = parse_json(token);
        if (!value || !value->is_number_float()) return false;
        auto written = write_json(*value);
        return written && *written == token;
    }

    const char* p_;
    const char* end_;
    std::vector<Frame> frames_;
};

}  // namespace

std::optional<std::vector<WrittenMember>> written_object_members(std::string_view object_text) {
    return WrittenFormCheck(object_text).run();
}

std::optional<Json> written_object(std::string_view object_text) {
    auto members = written_object_members(object_text);
    if (!members) return std::nullopt;
    Json object = Json::object();
    auto& held = object.get_ref<Json::object_t&>();
    held.reserve(members->size());
    for (auto& member : *members) held.emplace_back(std::move(member.name), raw_json(member.value));
    return object;
}

void open_written_object(Json& value) {
    if (!is_raw_json(value)) return;
    const auto& bytes = value.get_binary();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto object = written_object(text)) value = std::move(*object);
}

}  // namespace qv
