// The test host's access token: random bytes from the system, written as hex, and a
// comparison that takes the same time wherever the texts differ.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv::test_host {

// 32 random bytes as 64 lowercase hex characters.
Result<std::string> make_host_token();

bool same_token(std::string_view expected, std::string_view given);

}  // namespace qv::test_host
