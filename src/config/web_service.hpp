// The maker's web service as the native side knows it: its host name and its origin (https://{host}
// on the default port), held here and never taken from the page, so no page can steer what the
// program opens or downloads; the page holds the same origin as its own setting.
#pragma once

#include <string_view>

namespace qv::config {

inline constexpr std::string_view web_service_host = "quorvalinde.no";
inline constexpr std::string_view web_service_origin = "https://quorvalinde.no";

}  // namespace qv::config
