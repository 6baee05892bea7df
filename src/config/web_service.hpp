// The maker's web service as the native side knows it: its host name. Its origin is
// https://{host} on the default port; the page holds the same origin as its own setting.
#pragma once

#include <string_view>

namespace qv::config {

inline constexpr std::string_view web_service_host = "quorvalinde.no";

}  // namespace qv::config
