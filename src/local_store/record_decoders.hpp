// Decoders of the store's record arguments. A record is read from a JSON object by member
// name (other names ignored) or from an array holding exactly its members in order; a
// missing, repeated or mistyped member is refused with a text naming it.
#pragma once

#include <any>

#include "common/json.hpp"
#include "common/result.hpp"
#include "local_store/local_records.hpp"

namespace qv {

Result<LocalAppState> decode_local_app_state(const Json& value);
Result<LocalAppChanges> decode_local_app_changes(const Json& value);

// The same, as the command table's decoders of the arguments `state` and `changes`.
Result<std::any> decode_local_app_state_arg(const Json& value);
Result<std::any> decode_local_app_changes_arg(const Json& value);

}  // namespace qv
