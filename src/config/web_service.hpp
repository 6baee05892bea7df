// The maker's web service as the native side knows it: its origin, held here and never taken
// from the page, so no page can steer what the program opens.
#pragma once

#include <string_view>

namespace qv::config {

inline constexpr std::string_view web_service_origin = "https://quorvalinde.no";

}  // namespace qv::config
