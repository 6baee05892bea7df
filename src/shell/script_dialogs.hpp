// The pages' message box (`alert`), question box (`confirm`) and text question (`prompt`)
// shown as the program's own GTK dialogs: titled "Quorvalinde Test", owned by the page's
// window and modal to it, with the buttons "OK" and "Avbryt", in the theme the page shows.
// The page's answers are WebKit's: `confirm` is true only for "OK" (closing the box declines),
// `prompt` answers the typed text for "OK" and null otherwise.
//
// A dialog runs without a loop of its own: the page waits for its answer while the main loop
// goes on, so the main queue's hold rule and a synchronous command's dialog are not in its
// way, nor it in theirs.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace qv {

// Serves the script dialogs of view over owner. Other dialogs (the question before leaving a
// page) stay WebKit's own.
void serve_script_dialogs(WebKitWebView* view, GtkWindow* owner);

// Main thread: while a box is open over window, a close request of the window waits and is
// carried out once the last box is gone (GTK would drop it during the box's modal grab);
// answers true when the request waits.
bool close_waits_for_script_dialog(GtkWindow* window);

// The theme the page in window shows ("dark", or anything else for light): the program's dialogs
// follow it from now on, and a box over window follows the theme of its own page.
void tell_page_theme(GtkWindow* window, std::string_view theme);

}  // namespace qv
