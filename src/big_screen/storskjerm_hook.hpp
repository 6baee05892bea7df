// The close handling of the big-screen window: the close is vetoed and the window hidden.
#pragma once

#include "app_api/window_events.hpp"

namespace qv {

class WindowHandle;

WindowEventHook make_storskjerm_window_hook(WindowHandle& window);

}  // namespace qv
