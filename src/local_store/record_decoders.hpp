// Decoders of the store's record arguments. A record is read from a JSON object by member
// name (other names ignored) or from an array holding exactly its members in order; a
// missing, repeated or mistyped member is refused with a text naming it.
#pragma once

#include "common/json.hpp"
#include "common/result.hpp"
#include "local_store/local_records.hpp"

namespace qv {

Result<LocalAppState> decode_local_app_state(const Json& value);
// Takes what the changes keep out of `value` instead of copying it.
Result<LocalAppChanges> decode_local_app_changes(Json&& value);

}  // namespace qv
