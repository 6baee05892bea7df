// A stored object's members taken apart without reading them: when the text is exactly the
// form the store writes (canonical_json of the value it reads as), each member's value is
// held as its stored text, which canonical_json writes out unchanged. A merge of a few
// changed members then costs one checking pass over the text instead of a whole tree read
// and written again, and writes the same bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace qv {

struct WrittenMember {
    std::string name;        // unescaped
    std::string_view value;  // the member's value as stored
};

// The members of object_text in stored order, or nothing unless the text is one JSON object
// exactly as canonical_json writes it: no white space, members of every object in strictly
// ascending name order, strings escaped and numbers written as the writer writes them,
// nesting no deeper than max_json_depth. A text refused here is still valid input for the
// full reader; it only is not known to come out of the writer unchanged.
std::optional<std::vector<WrittenMember>> written_object_members(std::string_view object_text);

// The object as a Json object whose members are raw_json values of their stored text, or
// nothing under the same conditions.
std::optional<Json> written_object(std::string_view object_text);

// A raw_json value holding an object in written form, opened into an object of raw members
// (its text was checked where the raw value was made); any other value is left as it is.
void open_written_object(Json& value);

}  // namespace qv
