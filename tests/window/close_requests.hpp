// Close requests as they reach a window from outside the program: a window manager's
// WM_DELETE_WINDOW client message (which GTK drops during a modal grab, so the shell must hold
// it), and a delete event emitted on the window directly.
#pragma once

#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <functional>
#include <vector>

namespace qv::testing {

// Sends `window` the WM_DELETE_WINDOW message a window manager sends when its close button is
// pressed, over a connection of its own (`display`).
inline void send_window_manager_close(Display* display, GtkWindow* window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XSync(display, False);
}

// Emits a delete event on `window`; answers whether its handler kept the window open for now.
inline bool emit_delete_event(GtkWindow* window) {
    GdkEvent* close = gdk_event_new(GDK_DELETE);
    close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
    close->any.send_event = TRUE;
    gboolean kept_open = FALSE;
    g_signal_emit_by_name(window, "delete-event", close, &kept_open);
    gdk_event_free(close);
    return kept_open;
}

struct CloseRequest {
    const char* how;
    std::function<void()> send;
};

// Both ways of asking `window` to close while something holds it, as cases of a table; the
// delete event expects the window's handler to keep the window open for now.
inline std::vector<CloseRequest> held_close_requests(Display* display, GtkWindow* window) {
    return {
        {"a window manager's client message", [display, window] { send_window_manager_close(display, window); }},
        {"a delete event on the window", [window] { EXPECT_TRUE(emit_delete_event(window)); }},
    };
}

}  // namespace qv::testing
