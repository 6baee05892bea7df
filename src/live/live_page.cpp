/*
 * Builds the Live address from a service origin and passes it to an opener given by the caller, so
 * the address and the error wording do not depend on how a browser is started. The registered
 * command supplies the opener that starts xdg-open.
 */
#include "live/live_page.hpp"

#include <utility>

#include "commands/command_table.hpp"
#include "config/web_service.hpp"
#include "platform/start_program.hpp"

namespace qv {

std::string live_page_address(std::string_view origin) {
    // Every trailing slash goes first: "abc//" becomes "abc/live/aktivt-stevne/", and an empty
    // origin leaves just the path.
    std::string address(origin);
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address + "/live/aktivt-stevne/";
}

Status open_live_page(std::string_view origin, const LiveBrowserOpener& open_in_browser) {
    auto opened = open_in_browser(live_page_address(origin));
    if (opened) return {};
    const Error failure = std::move(opened).take_error();
    return failure.with_text(std::string(live_browser_failure_prefix) + failure.text);
}

void register_live_commands(CommandTable& table) {
    table.set_body("open_quorvalinde_live", [](Invocation&) -> Outcome {
        auto opened = open_live_page(config::web_service_origin, [](const std::string& address) {
            return start_program_detached("xdg-open", {address});
        });
        if (!opened) return std::move(opened).take_error();
        return Json(nullptr);
    });
}

}  // namespace qv
