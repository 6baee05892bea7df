#include "local_store/stored_json.hpp"
#include "common/utf8.hpp"

#include <array>
#include <cstring>

#include "common/json.hpp"

namespace qv {
namespace {

enum class Refusal { none, byte_order_mark, nul_byte, trailing_bytes, too_deep, syntax };

// One open array or object; for an object the last member name seen, as stored. Left
// without initializers so that a scanner's stack costs nothing until a container opens:
// clearing all of it for every row cost more than scanning a typical row.
struct Frame {
    bool object;
    bool escaped_name;
    const char* previous_name;  // null before the first member
    std::size_t previous_size;
};

// A single forward pass with an explicit stack of open containers: no recursion, no
// allocation, whatever the nesting of the text.
class Scanner {
public:
    Scanner(std::string_view text, std::string_view key_member)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), key_member_(key_member) {}

    Refusal run() {
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) return Refusal::byte_order_mark;
        std::size_t depth = 0;
        for (;;) {
            // A value is expected here.
            skip_space();
            if (p_ == end_) return Refusal::syntax;
            const bool is_key_value = key_value_next_;
            key_value_next_ = false;
            const char c = *p_;
            if (c == '{' || c == '[') {
                if (depth == max_json_depth) return Refusal::too_deep;
                frames_[depth++] = Frame{c == '{', false, nullptr, 0};
                ++p_;
                skip_space();
                if (p_ != end_ && *p_ == (c == '{' ? '}' : ']')) {
                    ++p_;
                    --depth;
                } else {
                    if (c == '{' && !member_name(frames_[depth - 1], depth)) return refusal_here();
                    continue;
                }
            } else if (c == '"') {
                const char* start = p_ + 1;
                bool escaped = false;
                if (!string(escaped)) return refusal_here();
                if (is_key_value) key_ = KeySpan{std::string_view(start, static_cast<std::size_t>(p_ - 1 - start)), escaped};
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                if (!number()) return refusal_here();
            } else if (!literal("true") && !literal("false") && !literal("null")) {
                return refusal_here();
            }

            // After a value: close what ends here, then the next element or member.
            for (;;) {
                skip_space();
                if (depth == 0) {
                    if (p_ == end_) return Refusal::none;
                    return *p_ == '\0' ? Refusal::nul_byte : Refusal::trailing_bytes;
                }
                if (p_ == end_) return Refusal::syntax;
                Frame& top = frames_[depth - 1];
                if (*p_ == ',') {
                    ++p_;
                    if (top.object) {
                        skip_space();
                        if (!member_name(top, depth)) return refusal_here();
                    }
                    break;
                }
                if (*p_ != (top.object ? '}' : ']')) return refusal_here();
                ++p_;
                --depth;
            }
        }
    }

    std::size_t position() const { return static_cast<std::size_t>(p_ - begin_); }
    bool sorted() const { return sorted_; }

    struct KeySpan {
        std::string_view text;  // between the quotes, as stored
        bool escaped = false;
    };
    const std::optional<KeySpan>& key() const { return key_; }

private:
    Refusal refusal_here() const { return p_ != end_ && *p_ == '\0' ? Refusal::nul_byte : Refusal::syntax; }

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(const char* word) {
        const std::size_t length = std::strlen(word);
        if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) return false;
        p_ += length;
        return true;
    }

    bool digits() {
        const char* start = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ != start;
    }

    bool number() {
        if (*p_ == '-') ++p_;
        if (p_ == end_) return false;
        if (*p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        return true;
    }

    // A member name, the colon after it, and the order check against the member before.
    bool member_name(Frame& frame, std::size_t depth) {
        if (p_ == end_ || *p_ != '"') return false;
        const char* start = p_ + 1;
        bool escaped = false;
        if (!string(escaped)) return false;
        const std::string_view name(start, static_cast<std::size_t>(p_ - 1 - start));
        // Names with escapes are compared by their text only after parsing.
        if (escaped || frame.escaped_name ||
            (frame.previous_name && !(std::string_view(frame.previous_name, frame.previous_size) < name)))
            sorted_ = false;
        frame.previous_name = name.data();
        frame.previous_size = name.size();
        frame.escaped_name = escaped;
        key_value_next_ = depth == 1 && !key_member_.empty() && !escaped && name == key_member_;
        skip_space();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        return true;
    }

    // From the opening quote to just after the closing one.
    bool string(bool& escaped) {
        return scan_json_string(p_, end_, escaped, [this] { return escape(); });
    }

    bool hex4(unsigned& code) {
        if (end_ - p_ < 4) return false;
        code = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            const char c = *p_;
            code <<= 4;
            if (c >= '0' && c <= '9') code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') code |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // A backslash escape; a \u escape of a surrogate must be a high one followed by a low one.
    bool escape() {
        ++p_;
        if (p_ == end_) return false;
        switch (*p_) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            ++p_;
            return true;
        case 'u': {
            ++p_;
            unsigned code = 0;
            if (!hex4(code)) return false;
            if (code >= 0xDC00 && code <= 0xDFFF) return false;
            if (code < 0xD800 || code > 0xDBFF) return true;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            unsigned low = 0;
            return hex4(low) && low >= 0xDC00 && low <= 0xDFFF;
        }
        default:
            return false;
        }
    }

    // One multi-byte UTF-8 sequence: shortest form, no surrogates, at most U+10FFFF.

    const char* begin_;
    const char* p_;
    const char* end_;
    std::string_view key_member_;
    bool key_value_next_ = false;
    bool sorted_ = true;
    std::optional<KeySpan> key_;
    std::array<Frame, max_json_depth> frames_;
};

// The JSON reader's own message where it refuses the text too; otherwise a message of the
// same kind for what only the strict pass refuses.
std::string refusal_message(std::string_view text, Refusal refusal, std::size_t position) {
    if (refusal == Refusal::too_deep) return too_deep_text();
    if (auto parsed = parse_json(text); !parsed) return parsed.error();
    const std::string at = "parse error at byte " + std::to_string(position + 1) + ": ";
    switch (refusal) {
    case Refusal::byte_order_mark:
        return at + "a byte-order mark before the JSON text";
    case Refusal::nul_byte:
        return at + "a NUL byte in the JSON text";
    case Refusal::trailing_bytes:
        return at + "more text after the JSON value";
    default:
        return at + "not a JSON value";
    }
}

}  // namespace

Result<StoredJson> read_stored_json(std::string_view text, std::string_view key_member) {
    Scanner scanner(text, key_member);
    if (const Refusal refusal = scanner.run(); refusal != Refusal::none)
        return error(refusal_message(text, refusal, scanner.position()));

    StoredJson read;
    if (const auto& key = scanner.key()) {
        if (!key->escaped) {
            read.key = std::string(key->text);
        } else if (auto decoded = parse_json("\"" + std::string(key->text) + "\""); decoded && decoded->is_string()) {
            read.key = decoded->get<std::string>();
        }
    }
    if (!scanner.sorted()) {
        auto parsed = parse_json(text, /*reject_duplicates=*/true);
        if (!parsed) return std::move(parsed).take_error();
        auto sorted = canonical_json(*parsed);
        if (!sorted) return std::move(sorted).take_error();
        read.rewritten = std::move(sorted).value();
    }
    return read;
}

}  // namespace qv
