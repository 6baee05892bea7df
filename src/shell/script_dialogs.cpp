/*
 * Shows a page's script dialogs as GTK boxes over its window and hands the user's answer back to
 * WebKit. WebKit's signal builds a box for the dialog's type and ties an OpenScriptDialog to the
 * box's lifetime; a response, or the box's destruction, ends the page's wait. What the calls share
 * is kept as named data on the GObjects: the owner on the view, and the open box count, the
 * waiting close and the page's theme on the window.
 */
#include "shell/script_dialogs.hpp"

namespace qv {
namespace {

constexpr const char* dialog_title = "Quorvalinde Test";
constexpr const char* owner_key = "quorvalinde-script-dialog-owner";
constexpr const char* entry_key = "quorvalinde-script-dialog-entry";
constexpr const char* open_count_key = "quorvalinde-script-dialogs-open";
constexpr const char* close_waits_key = "quorvalinde-close-waits-for-script-dialog";
constexpr const char* dark_theme_key = "quorvalinde-page-theme-dark";

// GTK's dark or light look for the program's dialogs (a setting of the whole program).
void use_dark_look(bool dark) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (static_cast<bool>(current) != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

// A key that was never set reads as null and so as 0, so a new window needs no setup.
int open_boxes(GtkWindow* owner) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(owner), open_count_key)); }

// Carries out a close request that waited for the window's last box, once the box is gone.
gboolean close_after_box(gpointer window) {
    auto* owner = static_cast<GtkWindow*>(window);
    // Checked again because the idle call runs later: the window may be going away, or a new box
    // may have opened. The reference taken when the call was queued keeps the pointer valid until
    // it is dropped below.
    if (!gtk_widget_in_destruction(GTK_WIDGET(owner)) && open_boxes(owner) == 0) gtk_window_close(owner);
    g_object_unref(owner);
    return G_SOURCE_REMOVE;
}

// The page's dialog while the box is open: answered once, when the box answers or goes away.
// The owner counts its open boxes, and a close request of the owner waits for the last one.
struct OpenScriptDialog {
    OpenScriptDialog(WebKitScriptDialog* page_dialog, GtkWindow* box_owner) : dialog(page_dialog), owner(box_owner) {
        if (!owner) return;
        // Nulls owner if the window goes first, and the destructor then skips the count. GObject
        // keeps the address of this member, so the struct must stay where it was made.
        g_object_add_weak_pointer(G_OBJECT(owner), reinterpret_cast<gpointer*>(&owner));
        g_object_set_data(G_OBJECT(owner), open_count_key, GINT_TO_POINTER(open_boxes(owner) + 1));
    }
    ~OpenScriptDialog() {
        if (!answered) webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
        if (!owner) return;
        g_object_remove_weak_pointer(G_OBJECT(owner), reinterpret_cast<gpointer*>(&owner));
        const int left = open_boxes(owner) - 1;
        g_object_set_data(G_OBJECT(owner), open_count_key, GINT_TO_POINTER(left));
        // With two boxes open, the first to go leaves 1 and nothing more happens; the second
        // leaves 0 and starts the waiting close. The close is queued because this runs while the
        // box is still being torn down.
        if (left == 0 && g_object_get_data(G_OBJECT(owner), close_waits_key)) {
            g_object_set_data(G_OBJECT(owner), close_waits_key, nullptr);
            g_idle_add(&close_after_box, g_object_ref(owner));
        }
    }
    OpenScriptDialog(const OpenScriptDialog&) = delete;
    OpenScriptDialog& operator=(const OpenScriptDialog&) = delete;
    WebKitScriptDialog* dialog;
    GtkWindow* owner;
    bool answered = false;
};

void answer(GtkDialog* box, gint response, gpointer data) {
    auto* open = static_cast<OpenScriptDialog*>(data);
    // Escape or the window's close button arrives as a response other than OK and so counts as
    // declining.
    const bool accepted = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(open->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(open->dialog, accepted);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        if (accepted) {
            auto* entry = GTK_ENTRY(g_object_get_data(G_OBJECT(box), entry_key));
            webkit_script_dialog_prompt_set_text(open->dialog, gtk_entry_get_text(entry));
        }
        break;
    default:
        break;
    }
    // The answer has to be set before this call, which lets the page go on. The answered mark then
    // keeps the destructor from closing the dialog a second time.
    webkit_script_dialog_close(open->dialog);
    open->answered = true;
    gtk_widget_destroy(GTK_WIDGET(box));  // releases the page's dialog with the box
}

GtkWidget* build_box(WebKitScriptDialog* dialog, GtkWindow* owner) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    // The page's message goes through "%s", so percent signs in it are shown and not read as a
    // format.
    GtkWidget* box = gtk_message_dialog_new(owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                            GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), dialog_title);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT) gtk_dialog_add_button(GTK_DIALOG(box), "Avbryt", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), "OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), entry);
        gtk_widget_show(entry);
        g_object_set_data(G_OBJECT(box), entry_key, entry);
    }
    return box;
}

gboolean show_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    auto* owner = static_cast<GtkWindow*>(g_object_get_data(G_OBJECT(view), owner_key));
    // The look is shared by the whole program, so the owner's theme is applied before each box; a
    // page in another window may have changed it since.
    if (owner) use_dark_look(g_object_get_data(G_OBJECT(owner), dark_theme_key) != nullptr);
    GtkWidget* box = build_box(dialog, owner);
    // The extra reference keeps the dialog alive after this handler returns; together with the
    // TRUE below it makes WebKit wait for the later close call.
    auto* open = new OpenScriptDialog(webkit_script_dialog_ref(dialog), owner);
    // A box destroyed without an answer (its window went) still ends the page's wait.
    g_object_set_data_full(G_OBJECT(box), "quorvalinde-script-dialog", open,
                           [](gpointer data) { delete static_cast<OpenScriptDialog*>(data); });
    g_signal_connect(box, "response", G_CALLBACK(&answer), open);
    gtk_window_present(GTK_WINDOW(box));
    return TRUE;
}

}  // namespace

void serve_script_dialogs(WebKitWebView* view, GtkWindow* owner) {
    g_object_set_data(G_OBJECT(view), owner_key, owner);
    g_signal_connect(view, "script-dialog", G_CALLBACK(&show_script_dialog), nullptr);
}

bool close_waits_for_script_dialog(GtkWindow* window) {
    if (!window || open_boxes(window) == 0) return false;
    g_object_set_data(G_OBJECT(window), close_waits_key, GINT_TO_POINTER(1));
    return true;
}

void tell_page_theme(GtkWindow* window, std::string_view theme) {
    const bool dark = theme == "dark";
    // Light is stored as null, which removes the key, so a window with no theme told yet also
    // reads as light.
    if (window) g_object_set_data(G_OBJECT(window), dark_theme_key, dark ? GINT_TO_POINTER(1) : nullptr);
    use_dark_look(dark);
}

}  // namespace qv
