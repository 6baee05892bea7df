/*
 * Shows file choosers and yes/no questions and returns the user's answer as a plain value,
 * whichever thread asks. On the main thread the dialog runs in a nested GTK loop. From another
 * thread, a step posted to the main queue builds the dialog, ties a PendingAnswer to it and hands
 * its future back; the caller waits first for that future, then for the answer in it. The response
 * handler gives the answer before it lets the dialog go, because the PendingAnswer is deleted with
 * the dialog.
 */
#include "shell/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <functional>
#include <future>
#include <memory>

#include "app_api/app_handle.hpp"

namespace qv {
namespace {

using PathAnswer = std::optional<std::filesystem::path>;

// Called when the dialog is built, which for a posted step is later than the request, so the
// handle must still exist then. No owner gives a dialog without a parent.
GtkWindow* owner_window(WindowHandle* owner) {
    return owner ? static_cast<GtkWindow*>(owner->native_handle()) : nullptr;
}

// A glob that matches the extension in any case: "db" -> "*.[dD][bB]".
std::string extension_pattern(const std::string& extension) {
    std::string pattern = "*.";
    // Read as unsigned char because isalpha is undefined for the negative values a plain char can
    // hold.
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // Brackets make a glob character stand for itself: "a*" becomes "*.[aA][*]".
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

// Each filter becomes one choice in the dialog, holding the patterns of all its extensions.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions) gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
}

// The public methods fill this by position, so a change in the order of the fields must be made
// there too.
struct ChooserSpec {
    GtkFileChooserAction action;
    std::string title;
    const char* accept_label;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> start_folder;
    std::string proposed_name;
    WindowHandle* owner;
};

// The caller owns the returned reference and must drop it: a native chooser is no widget, and no
// parent or container owns it.
GtkFileChooserNative* build_chooser(const ChooserSpec& spec, GtkWindow* parent) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(spec.title.c_str(), parent, spec.action, spec.accept_label, "_Avbryt");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* as_chooser = GTK_FILE_CHOOSER(chooser);
    // The answer is read as a file name, which only a local file is sure to have.
    gtk_file_chooser_set_local_only(as_chooser, TRUE);
    add_filters(as_chooser, spec.filters);
    if (spec.start_folder) gtk_file_chooser_set_current_folder(as_chooser, spec.start_folder->c_str());
    // GTK accepts a proposed name only in a chooser that saves.
    if (spec.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
        if (!spec.proposed_name.empty()) gtk_file_chooser_set_current_name(as_chooser, spec.proposed_name.c_str());
    }
    return chooser;
}

// Cancelling, closing the dialog and a choice without a local file name all answer nothing.
PathAnswer chosen_path(GtkFileChooserNative* chooser, gint response) {
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (!name) return std::nullopt;
    std::filesystem::path path(name);
    // GTK allocated the name for the caller; the path holds its own copy by now.
    g_free(name);
    return path;
}

// Carries the caller's promise with the dialog; a dialog that goes away without a response
// answers "cancelled", so the waiting caller is always released.
template <class T>
struct PendingAnswer {
    explicit PendingAnswer(T cancelled) : fallback(std::move(cancelled)) {}
    // Does nothing when the response handler has already answered.
    ~PendingAnswer() { give(std::move(fallback)); }
    void give(T value) {
        // Both the handler and the destructor call this, and a second set_value would throw.
        if (given) return;
        given = true;
        promise.set_value(std::move(value));
    }
    std::promise<T> promise;
    T fallback;
    bool given = false;
};

// The dialog owns the new object and deletes it when it is finalized; the returned pointer is
// borrowed and valid only as long as the dialog.
template <class T>
PendingAnswer<T>* attach_answer(GObject* dialog, T cancelled) {
    auto* pending = new PendingAnswer<T>(std::move(cancelled));
    g_object_set_data_full(dialog, "quorvalinde-answer", pending,
                           [](gpointer data) { delete static_cast<PendingAnswer<T>*>(data); });
    return pending;
}

PathAnswer run_chooser(MainQueue& queue, ChooserSpec spec) {
    if (queue.on_main_thread()) {
        GtkFileChooserNative* chooser = build_chooser(spec, owner_window(spec.owner));
        const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
        PathAnswer answer = chosen_path(chooser, response);
        g_object_unref(chooser);
        return answer;
    }
    // A future that carries a future: the inner one comes into being only with the dialog, on the
    // main thread.
    std::promise<std::future<PathAnswer>> handed;
    auto future_ready = handed.get_future();
    // A promise can only be moved, so it sits behind a shared_ptr to keep the closure copyable. If
    // the step is destroyed without running, the promise breaks and the caller's get throws
    // instead of waiting on.
    queue.post([spec = std::move(spec), handed = std::make_shared<decltype(handed)>(std::move(handed))]() mutable {
        GtkFileChooserNative* chooser = build_chooser(spec, owner_window(spec.owner));
        auto* pending = attach_answer<PathAnswer>(G_OBJECT(chooser), std::nullopt);
        // Handed over before the dialog is shown, so the caller holds the future before any
        // response can come.
        handed->set_value(pending->promise.get_future());
        g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                             auto* answer = static_cast<PendingAnswer<PathAnswer>*>(data);
                             // The path must be read while the chooser still exists.
                             answer->give(chosen_path(GTK_FILE_CHOOSER_NATIVE(dialog), response));
                             // Drops the reference from build_chooser; answer must not be used
                             // after this.
                             g_object_unref(dialog);
                         }),
                         pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
    // The first get waits for the dialog to be built, the second for the user.
    return future_ready.get().get();
}

// The message goes through "%s" so that a percent sign in it is shown as text. Empty labels fall
// back to "Nei" and "Ja".
GtkWidget* build_question(const QuestionRequest& request, GtkWindow* parent) {
    GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               request.warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.no_label.empty() ? "Nei" : request.no_label.c_str(), GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.yes_label.empty() ? "Ja" : request.yes_label.c_str(), GTK_RESPONSE_YES);
    // Enter or closing the box never counts as yes.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
    return dialog;
}

}  // namespace

std::optional<std::filesystem::path> GtkDialogs::open_file(const OpenFileRequest& request) {
    return run_chooser(queue_, {GTK_FILE_CHOOSER_ACTION_OPEN, request.title, "_Åpne", request.filters,
                                request.start_folder, {}, request.owner});
}

std::optional<std::filesystem::path> GtkDialogs::save_file(const SaveFileRequest& request) {
    return run_chooser(queue_, {GTK_FILE_CHOOSER_ACTION_SAVE, request.title, "_Lagre", request.filters,
                                request.start_folder, request.proposed_name, request.owner});
}

std::optional<std::filesystem::path> GtkDialogs::pick_folder(const FolderRequest& request) {
    return run_chooser(queue_, {GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, request.title, "_Velg", {},
                                request.start_folder, {}, request.owner});
}

// Only the yes button gives true; closing the box sends another response and so counts as no.
bool GtkDialogs::ask(const QuestionRequest& request) {
    if (queue_.on_main_thread()) {
        GtkWidget* dialog = build_question(request, owner_window(request.owner));
        const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        // gtk_dialog_run leaves the dialog in place after the response, so it is destroyed here.
        gtk_widget_destroy(dialog);
        return response == GTK_RESPONSE_YES;
    }
    std::promise<std::future<bool>> handed;
    auto future_ready = handed.get_future();
    queue_.post([request, handed = std::make_shared<decltype(handed)>(std::move(handed))] {
        GtkWidget* dialog = build_question(request, owner_window(request.owner));
        // With false as the fallback, a question that is destroyed along with its owner window is
        // answered no.
        auto* pending = attach_answer<bool>(G_OBJECT(dialog), false);
        handed->set_value(pending->promise.get_future());
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) {
                             // The answer goes first, since destroying the dialog may delete the
                             // object that data points to.
                             static_cast<PendingAnswer<bool>*>(data)->give(response == GTK_RESPONSE_YES);
                             gtk_widget_destroy(GTK_WIDGET(shown));
                         }),
                         pending);
        gtk_widget_show(dialog);
    });
    return future_ready.get().get();
}

}  // namespace qv
