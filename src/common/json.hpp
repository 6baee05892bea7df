// JSON for the whole program: nlohmann's ordered_json (member order kept as written), a
// reader that refuses nesting past a fixed depth and, when asked, repeated member names,
// writers that refuse such nesting too, and the wording used to describe a value that does
// not have the expected kind.
#pragma once

#include <nlohmann/json.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace qv {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects the program accepts in JSON it reads or writes.
// No real record comes near it; deeper text is refused before any recursive code runs.
inline constexpr std::size_t max_json_depth = 512;

// What every reader and writer answers for a value nested deeper than max_json_depth.
std::string too_deep_text();

// Where and why reading JSON text stopped.
struct JsonReadFailure {
    // The reader's message, "duplicate field `name`", or too_deep_text().
    std::string text;
    // The reader's message without the token it had read last (which may be long).
    std::string short_text;
    // The members (array positions as decimal numbers) leading from the top value to the
    // member being read when reading stopped; empty at the top or between members.
    std::vector<std::string> path;
};

// Reads text as one JSON value. On failure, value holds what had been read before the point
// of failure (arrays and objects still open hold the members read so far), so that a caller
// can still find members that came before it. The reader is not recursive: nesting past max_json_depth is
// refused as soon as it is reached. When reject_duplicates is set, a repeated member name in
// any object fails too.
struct JsonReading {
    Json value;
    std::optional<JsonReadFailure> failure;
};
JsonReading read_json(std::string_view text, bool reject_duplicates = false);

// read_json as a value or the failure's text.
Result<Json> parse_json(std::string_view text, bool reject_duplicates = false);

// Fails with too_deep_text() when value nests arrays and objects deeper than max_json_depth.
// Not recursive, so it is safe for any value.
Status check_json_depth(const Json& value);

// Short description of a JSON value as a decoder reports it, e.g. `string "x"`,
// `integer `5``, `floating point `2.5``, `boolean `true``, `null`, `map`, `sequence`.
// A long string is shown by its first quoted_text_limit bytes (whole characters) and "…".
std::string describe_json_value(const Json& value);

// Outside text quoted in an error message: at most this many bytes of it, cut at a
// character boundary and followed by "…", so a huge value never makes a huge message.
inline constexpr std::size_t quoted_text_limit = 64;
std::string shortened_for_message(std::string_view text);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(const Json& found, std::string_view expected);

// Compact JSON text with members of every object sorted by key (byte order): the form in
// which records and settings are stored. Refuses nesting past max_json_depth.
Result<std::string> canonical_json(const Json& value);

// Deep copy with the members of every object sorted by key. Refuses nesting past
// max_json_depth.
Result<Json> sorted_json(const Json& value);

// A value that stands for JSON text already written (and checked) elsewhere, such as a
// record as the database stores it. It is written out unchanged by write_json, so a large
// answer need not be parsed into a tree only to be written again. Only native code makes
// such values; parsed text never yields one.
Json raw_json(std::string_view checked_json_text);
// The same for text already held as bytes; the buffer is taken over without a copy.
Json raw_json(std::vector<std::uint8_t>&& checked_json_bytes);
bool is_raw_json(const Json& value);

// Compact JSON text of a value, with raw_json values written as their text; the members of
// objects in the order held, or sorted by key. Refuses nesting past max_json_depth (the
// text of a raw_json value counts as one level: it was checked where it was made); on
// failure nothing is appended to out.
enum class MemberOrder { as_held, sorted };
Result<std::string> write_json(const Json& value, MemberOrder order = MemberOrder::as_held);
Status write_json(const Json& value, std::string& out, MemberOrder order = MemberOrder::as_held);

}  // namespace qv
