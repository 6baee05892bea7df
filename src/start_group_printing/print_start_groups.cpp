#include "start_group_printing/print_start_groups.hpp"

#include "app_api/app_handle.hpp"
#include "commands/command_table.hpp"

namespace qv {

Status print_dialog_reply(const std::optional<PrintOutcome>& outcome) {
    if (!outcome) return error(print_dialog_failed_text);
    if (outcome->kind == PrintOutcome::Kind::failed) return error(std::string(print_dialog_failed_text) + " " + outcome->error);
    // The dialog was shown; whether the user printed or cancelled is not reported.
    return {};
}

PageLayout start_list_layout() {
    constexpr double margin_inches = 10.0 / 25.4;
    PageLayout layout;
    layout.landscape = true;
    layout.margins = PageMargins{margin_inches, margin_inches, margin_inches, margin_inches};
    layout.backgrounds = true;
    return layout;
}

void register_start_group_printing(CommandTable& table) {
    table.set_body("print_start_groups", [](Invocation& call) -> Outcome {
        if (!call.window) return error(std::string(WindowHandle::no_printing_text));
        // Started on the main thread by the window; this task only waits for its one answer.
        auto started = call.window->print_dialog(start_list_layout());
        if (!started) return std::move(started).take_error();
        auto reply = print_dialog_reply(started->receive());
        if (!reply) return std::move(reply).take_error();
        return Json(nullptr);
    });
}

}  // namespace qv
