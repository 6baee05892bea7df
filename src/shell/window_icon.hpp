// The program's window icon, a PNG embedded in the executable.
#pragma once

#include <gtk/gtk.h>

namespace qv {

// Sets the embedded icon on a window; a broken image leaves the window without one.
void apply_window_icon(GtkWindow* window);

}  // namespace qv
