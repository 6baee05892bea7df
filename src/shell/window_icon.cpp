/*
 * Decodes the PNG image built into the program from memory and sets it as a window's icon.
 */
#include "shell/window_icon.hpp"

#include <string_view>

#include "shell/gobject_ptr.hpp"

namespace qv {

extern const std::string_view embedded_text_window_icon;

void apply_window_icon(GtkWindow* window) {
    GObjectPtr<GdkPixbufLoader> owned(gdk_pixbuf_loader_new_with_type("png", nullptr));
    GdkPixbufLoader* loader = owned.get();
    if (!loader) return;
    const auto* bytes = reinterpret_cast<const guchar*>(embedded_text_window_icon.data());
    if (gdk_pixbuf_loader_write(loader, bytes, embedded_text_window_icon.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        // The pixbuf belongs to the loader, and the window takes its own reference, so the icon
        // outlives the loader released at return.
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
}

}  // namespace qv
