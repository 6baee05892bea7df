// The local tablet test service's fixed contract, set alike in the program and the service:
// its loopback address, the health path, the demonstration page, and the response header
// (name and value) by which the service shows that it is the tablet test service.
#pragma once

#include <string_view>

namespace qv::config {

inline constexpr std::string_view tablet_test_health_url = "http://127.0.0.1:18748/tablet-preview-api/health";
inline constexpr std::string_view tablet_test_demo_url = "http://127.0.0.1:18748/stevne-demo?demo=stevnetyper";
inline constexpr std::string_view tablet_test_header_name = "X-Quorvalinde-Tablet-Test";
inline constexpr std::string_view tablet_test_header_value = "quorvalinde-nettbrettest-1";
inline constexpr long tablet_test_timeout_ms = 3000;

}  // namespace qv::config
