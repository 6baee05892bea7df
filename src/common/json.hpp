// JSON for the whole program: nlohmann's ordered_json (member order kept as written),
// a strict parser that reports duplicate member names, and the wording used to describe a
// value that does not have the expected kind.
#pragma once

#include <nlohmann/json.hpp>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects the program accepts in JSON it reads or writes.
// No real record comes near it; deeper text is refused before any recursive code runs.
inline constexpr std::size_t max_json_depth = 512;

// Parses text as one JSON value. Fails with the reader's message; when
// reject_duplicates is set, a repeated member name in any object fails too.
Result<Json> parse_json(std::string_view text, bool reject_duplicates = false);

// Short description of a JSON value as a decoder reports it, e.g. `string "x"`,
// `integer `5``, `floating point `2.5``, `boolean `true``, `null`, `map`, `sequence`.
std::string describe_json_value(const Json& value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(const Json& found, std::string_view expected);

// Compact JSON text with members of every object sorted by key (byte order): the form in
// which records and settings are stored.
std::string canonical_json(const Json& value);

// Deep copy with the members of every object sorted by key.
Json sorted_json(const Json& value);

// A value that stands for JSON text already written (and checked) elsewhere, such as a
// record as the database stores it. It is written out unchanged by write_json, so a large
// answer need not be parsed into a tree only to be written again. Only native code makes
// such values; parsed text never yields one.
Json raw_json(std::string_view checked_json_text);
bool is_raw_json(const Json& value);

// Compact JSON text of a value, with raw_json values written as their text; the members of
// objects in the order held, or sorted by key.
enum class MemberOrder { as_held, sorted };
std::string write_json(const Json& value, MemberOrder order = MemberOrder::as_held);
void write_json(const Json& value, std::string& out, MemberOrder order = MemberOrder::as_held);

}  // namespace qv
