// open_storskjerm: shows the big-screen window `storskjerm` and gives it the focus (focus is
// not tried when showing failed); "Storskjermvinduet ble ikke initialisert." when there is no
// such window.
#pragma once

#include <string_view>

namespace qv {

class CommandTable;

inline constexpr std::string_view no_big_screen_window_text = "Storskjermvinduet ble ikke initialisert.";

void register_big_screen_commands(CommandTable& table);

}  // namespace qv
