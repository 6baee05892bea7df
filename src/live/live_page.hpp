// The public Live page of the web service: its address under the service's origin and
// open_quorvalinde_live, which opens that address in the desktop's browser (xdg-open, started
// with an argument vector, not waited for).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv {

class CommandTable;

inline constexpr std::string_view live_browser_failure_prefix = "Kunne ikke åpne Live i nettleseren: ";

// "{origin}/live/aktivt-stevne/" (one slash between, whatever the origin ends with).
std::string live_page_address(std::string_view origin);

using LiveBrowserOpener = std::function<Status(const std::string& address)>;

// Opens the Live page of `origin`; a failure of the opener is answered with the Live prefix
// before the system's message.
Status open_live_page(std::string_view origin, const LiveBrowserOpener& open_in_browser);

void register_live_commands(CommandTable& table);

}  // namespace qv
