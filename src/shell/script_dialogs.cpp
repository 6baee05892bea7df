#include "shell/script_dialogs.hpp"

namespace qv {
namespace {

constexpr const char* dialog_title = "Quorvalinde Test";
constexpr const char* owner_key = "quorvalinde-script-dialog-owner";
constexpr const char* entry_key = "quorvalinde-script-dialog-entry";

// The page's dialog while the box is open: answered once, when the box answers or goes away.
struct OpenScriptDialog {
    WebKitScriptDialog* dialog;
    bool answered = false;
    ~OpenScriptDialog() {
        if (!answered) webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
    }
};

void answer(GtkDialog* box, gint response, gpointer data) {
    auto* open = static_cast<OpenScriptDialog*>(data);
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
    webkit_script_dialog_close(open->dialog);
    open->answered = true;
    gtk_widget_destroy(GTK_WIDGET(box));  // releases the page's dialog with the box
}

GtkWidget* build_box(WebKitScriptDialog* dialog, GtkWindow* owner) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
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
    GtkWidget* box = build_box(dialog, owner);
    auto* open = new OpenScriptDialog{webkit_script_dialog_ref(dialog)};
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

void follow_page_theme(std::string_view theme) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    const gboolean dark = theme == "dark";
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (current != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace qv
