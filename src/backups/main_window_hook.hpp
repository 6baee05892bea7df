// The close handling of the main window: an automatic backup under the reset gate, then
// the program ends with exit code 0.
#pragma once

#include <filesystem>

#include "app_api/window_events.hpp"

namespace qv {

class AppHandle;

WindowEventHook make_main_window_hook(AppHandle& app, std::filesystem::path database_path);

}  // namespace qv
