/*
 * Gives open_storskjerm a body that looks the window up on each call, so the window need not exist
 * at registration.
 */
#include "big_screen/big_screen_commands.hpp"

#include "app_api/app_handle.hpp"
#include "commands/command_table.hpp"
#include "config/app_config.hpp"

namespace qv {

void register_big_screen_commands(CommandTable& table) {
    // The table must already have this row, because set_body throws on an unknown name.
    table.set_body("open_storskjerm", [](Invocation& call) -> Outcome {
        WindowHandle* window = call.app.window(config::storskjerm_label);
        if (!window) return error(ErrorKind::not_found, std::string(no_big_screen_window_text));
        if (auto shown = window->show(); !shown) return std::move(shown).take_error();
        if (auto focused = window->focus(); !focused) return std::move(focused).take_error();
        return Json(nullptr);
    });
}

}  // namespace qv
