// Reading JSON text back from the database before a page receives it. One strict pass over
// the text, without building a tree: no byte-order mark, no NUL byte, valid UTF-8 and
// escapes, exactly one value with nothing but white space after it, nesting no deeper than
// max_json_depth. The same pass tells whether every object already holds its members in
// ascending key order (the stored form), so such text is handed on unchanged, and picks out
// one top-level member's text value (a record's row key).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv {

struct StoredJson {
    // Set when some object's members were not in ascending key order: the value written
    // again with sorted members. Otherwise the stored text itself is what the page receives.
    std::optional<std::string> rewritten;
    // The top-level member named by key_member, when the value is an object holding it as
    // a JSON string (unescaped).
    std::optional<std::string> key;
};

// Fails with the JSON reader's message for text that is not one strict JSON value, and for
// an object that names a member twice.
Result<StoredJson> read_stored_json(std::string_view text, std::string_view key_member = {});

}  // namespace qv
