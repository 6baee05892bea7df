// The stored form of a JSON value: compact text with the members of every object in
// ascending byte order of their keys. Written directly, without building a sorted copy,
// because every saved row passes through it.
#pragma once

#include <string>

#include "common/json.hpp"

namespace qv {

void append_canonical_json(const Json& value, std::string& out);
std::string stored_json_text(const Json& value);

}  // namespace qv
