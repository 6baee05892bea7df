// Checking that the local tablet test service answers on its loopback port and is the right
// one, then opening its demonstration page in the browser. The check is one GET of the health
// path: 3 s for the whole request, no redirect followed, no proxy for 127.0.0.1, the body not
// read. A refused connection, a time-out or an error status is "no answer"; an answer without
// the identifying header carrying exactly its value (or a redirect) comes from another program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qv {

inline constexpr std::string_view tablet_test_no_answer_text =
    "Den lokale nettbrettesten svarer ikke. Start testserveren og prøv igjen.";
inline constexpr std::string_view tablet_test_other_service_text = "Den lokale porten brukes av en annen tjeneste.";
inline constexpr std::string_view tablet_test_browser_failure_prefix = "Kunne ikke åpne nettbrettesten i nettleseren: ";

// Whether a header value (as received, without the line end) is exactly the expected one:
// not empty, visible ASCII or tab only, and equal.
bool is_tablet_test_identification(std::string_view received, std::string_view expected);

// Checks the service; fails with the "svarer ikke" or "annen tjeneste" text.
Status check_tablet_test_service();

// Checks the service and opens the demonstration page with `open_in_browser` (by default
// xdg-open, started by an argument vector and reaped, never waited for).
using BrowserOpener = std::function<Status(const std::string& url)>;
Status open_tablet_test(const BrowserOpener& open_in_browser);
Status open_tablet_test();

}  // namespace qv
