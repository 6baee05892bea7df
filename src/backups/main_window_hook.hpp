// The close handling of the main window: an automatic backup under the reset gate, then
// the program ends with exit code 0. A backup that fails does not keep the program open;
// its text is written as one line to `failures` (standard error), since no page is left to
// show it.
#pragma once

#include <filesystem>
#include <iostream>

#include "app_api/window_events.hpp"

namespace qv {

class AppHandle;

WindowEventHook make_main_window_hook(AppHandle& app, std::filesystem::path database_path,
                                      std::ostream& failures = std::cerr);

}  // namespace qv
