// The constant application configuration: identity, version and the two windows.
// Nothing here is read at run time from anywhere else.
#pragma once

#include <array>
#include <string_view>

namespace qv::config {

inline constexpr std::string_view product_name = "Quorvalinde Test";
inline constexpr std::string_view version = "0.229.0";
inline constexpr std::string_view identifier = "no.quorvalinde.test";
inline constexpr std::string_view package_name = "quorvalinde-desktop-test";
inline constexpr std::string_view package_description = "Offline-first testutgave av Quorvalinde";
inline constexpr std::string_view company_name = "quorvalinde";

// Pages are served from quorvalinde://app/<path>.
inline constexpr std::string_view uri_scheme = "quorvalinde";
inline constexpr std::string_view page_origin = "quorvalinde://app";
inline constexpr std::string_view start_page = "index.html";

struct WindowConfig {
    std::string_view label;
    std::string_view title;
    double width;
    double height;
    double min_width;
    double min_height;
    bool visible;
};

inline constexpr std::string_view main_label = "main";
inline constexpr std::string_view storskjerm_label = "storskjerm";

inline constexpr std::array<WindowConfig, 2> windows{{
    {main_label, "Quorvalinde Test", 1440, 940, 1024, 700, true},
    {storskjerm_label, "Storskjerm \u00b7 Quorvalinde", 1440, 900, 900, 600, false},
}};

}  // namespace qv::config
