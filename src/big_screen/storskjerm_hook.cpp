#include "big_screen/storskjerm_hook.hpp"

#include "app_api/app_handle.hpp"

namespace qv {

WindowEventHook make_storskjerm_window_hook(WindowHandle& window) {
    return [&window](WindowEvent event) {
        if (event != WindowEvent::close_requested) return CloseDecision::allow;
        (void)window.hide();  // a failure to hide is ignored; the window stays alive
        return CloseDecision::veto;
    };
}

}  // namespace qv
