// DialogAnswerer: answers the first visible GTK dialog of a type once it has been open for a
// while, from inside the main loop (a dialog runs a nested loop, so the test cannot wait outside).
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>

namespace qv::testing {

struct DialogAnswerer {
    GType type;
    std::function<void(GtkWindow*)> answer;
    std::chrono::milliseconds open_for{400};
    std::function<void()> on_seen = [] {};
    // Answers before open_for has passed once this holds.
    std::function<bool()> answer_now = [] { return false; };
    GtkWindow* seen = nullptr;
    std::chrono::steady_clock::time_point seen_at;
    bool answered = false;

    void start() { g_timeout_add(20, &DialogAnswerer::tick, this); }
    static gboolean tick(gpointer self) {
        auto* a = static_cast<DialogAnswerer*>(self);
        if (!a->seen) {
            GList* all = gtk_window_list_toplevels();
            for (GList* it = all; it; it = it->next)
                if (G_TYPE_CHECK_INSTANCE_TYPE(it->data, a->type) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
                    a->seen = GTK_WINDOW(it->data);
            g_list_free(all);
            if (a->seen) {
                a->seen_at = std::chrono::steady_clock::now();
                a->on_seen();
            }
            return G_SOURCE_CONTINUE;
        }
        if (!a->answer_now() && std::chrono::steady_clock::now() - a->seen_at < a->open_for) return G_SOURCE_CONTINUE;
        a->answer(a->seen);
        a->answered = true;
        return G_SOURCE_REMOVE;
    }
};

}  // namespace qv::testing
