// The command `print_start_groups`: opens the system print dialog of the calling window's web
// view on A4 landscape with 10 mm margins, whatever page that window shows (the start lists,
// or the big screen's own page), and answers null once the dialog is shown; the web view's
// error, an unanswered request or a step that could not be started are answered as
// Norwegian texts.
#pragma once

#include <optional>
#include <string>

#include "app_api/printing.hpp"
#include "common/result.hpp"

namespace qv {

class CommandTable;

inline constexpr const char* print_dialog_failed_text = "Kunne ikke åpne skriverdialogen i Windows.";

// The start lists' paper, which the web view does not take from the page's own rules: A4
// landscape with 10 mm margins, backgrounds printed.
PageLayout start_list_layout();

// The reply to the web view's answer: success for an accepted request, the error text with the
// web view's reason for a refused one, the bare text when no answer came.
Status print_dialog_reply(const std::optional<PrintOutcome>& outcome);

void register_start_group_printing(CommandTable& table);

}  // namespace qv
