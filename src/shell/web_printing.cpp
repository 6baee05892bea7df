#include "shell/web_printing.hpp"

#include <cmath>
#include <memory>
#include <string>

#include "shell/gobject_ptr.hpp"

namespace qv {
namespace {

// What one print operation carries until the web view is done with it.
struct PrintJob {
    explicit PrintJob(OneSlotSender<PrintOutcome> sender) : answer(std::move(sender)) {}
    ~PrintJob() {
        if (settings && restore_backgrounds) webkit_settings_set_print_backgrounds(settings.get(), backgrounds_before);
    }
    OneSlotSender<PrintOutcome> answer;
    bool failed = false;
    GObjectPtr<WebKitSettings> settings;
    bool restore_backgrounds = false;
    gboolean backgrounds_before = FALSE;
};

PrintJob* attach_job(WebKitPrintOperation* operation, OneSlotSender<PrintOutcome> answer) {
    auto* job = new PrintJob(std::move(answer));
    g_object_set_data_full(G_OBJECT(operation), "quorvalinde-print-job", job,
                           [](gpointer data) { delete static_cast<PrintJob*>(data); });
    return job;
}

void on_failed(WebKitPrintOperation*, GError* failure, gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    job->failed = true;
    job->answer.send({PrintOutcome::Kind::failed, failure && failure->message ? failure->message : ""});
}

// The operation's own reference is dropped once printing has ended.
void on_finished(WebKitPrintOperation* operation, gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    if (!job->failed) job->answer.send({PrintOutcome::Kind::done, {}});
    g_object_unref(operation);
}

// The file printer's name as GTK shows it in the current language; the web view looks the
// printer up by that name.
const char* file_printer_name() { return g_dgettext("gtk30", "Print to File"); }

std::string file_uri(const std::filesystem::path& file) {
    GError* failure = nullptr;
    char* uri = g_filename_to_uri(std::filesystem::absolute(file).c_str(), nullptr, &failure);
    if (!uri) {
        if (failure) g_error_free(failure);
        return {};
    }
    std::string text(uri);
    g_free(uri);
    return text;
}

// The operation's paper as print settings and page setup, used alike by the dialog (and a
// printer or file chosen in it) and by printing to a file without a dialog.
void apply_layout(WebKitPrintOperation* operation, GtkPrintSettings* settings, PrintJob* job, WebKitWebView* view,
                  const PageLayout& layout, bool turn_landscape_paper) {
    job->settings = GObjectPtr<WebKitSettings>::ref(webkit_web_view_get_settings(view));
    job->backgrounds_before = webkit_settings_get_print_backgrounds(job->settings.get());
    job->restore_backgrounds = true;
    webkit_settings_set_print_backgrounds(job->settings.get(), layout.backgrounds ? TRUE : FALSE);

    const GtkPageOrientation orientation = layout.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT;
    gtk_print_settings_set_orientation(settings, orientation);
    // A4 by its own name, which printers and the dialog know; any other paper as a custom size.
    std::unique_ptr<GtkPaperSize, decltype(&gtk_paper_size_free)> paper(gtk_paper_size_new(GTK_PAPER_NAME_A4),
                                                                        &gtk_paper_size_free);
    const bool a4 = std::abs(gtk_paper_size_get_width(paper.get(), GTK_UNIT_INCH) - layout.paper_width_inches) < 0.01 &&
                    std::abs(gtk_paper_size_get_height(paper.get(), GTK_UNIT_INCH) - layout.paper_height_inches) < 0.01;
    if (!a4)
        paper.reset(gtk_paper_size_new_custom("quorvalinde-paper", "Quorvalinde", layout.paper_width_inches,
                                              layout.paper_height_inches, GTK_UNIT_INCH));
    gtk_print_settings_set_paper_size(settings, paper.get());
    GObjectPtr<GtkPageSetup> page(gtk_page_setup_new());
    gtk_page_setup_set_paper_size(page.get(), paper.get());
    gtk_page_setup_set_orientation(page.get(), orientation);
    if (layout.margins) {
        gtk_page_setup_set_top_margin(page.get(), layout.margins->top_inches, GTK_UNIT_INCH);
        gtk_page_setup_set_right_margin(page.get(), layout.margins->right_inches, GTK_UNIT_INCH);
        gtk_page_setup_set_bottom_margin(page.get(), layout.margins->bottom_inches, GTK_UNIT_INCH);
        gtk_page_setup_set_left_margin(page.get(), layout.margins->left_inches, GTK_UNIT_INCH);
    }
    webkit_print_operation_set_print_settings(operation, settings);
    if (turn_landscape_paper && layout.landscape) {
        // Printed from the dialog, a landscape page setup comes out as blank pages from this
        // web view; the paper turned on its side, upright, prints the same sheet.
        std::unique_ptr<GtkPaperSize, decltype(&gtk_paper_size_free)> turned(
            gtk_paper_size_new_custom("quorvalinde-landscape", "A4 liggende", layout.paper_height_inches,
                                      layout.paper_width_inches, GTK_UNIT_INCH),
            &gtk_paper_size_free);
        gtk_page_setup_set_paper_size(page.get(), turned.get());
        gtk_page_setup_set_orientation(page.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
    }
    webkit_print_operation_set_page_setup(operation, page.get());
}

// Watches, from inside the dialog's own loop, for the print dialog to be shown and answers
// then; the caller removes the watch when the dialog has closed.
struct ShownWatch {
    PrintJob* job;
    GtkWindow* parent;
    guint source = 0;

    static gboolean check(gpointer data) {
        auto* watch = static_cast<ShownWatch*>(data);
        bool shown = false;
        GList* all = gtk_window_list_toplevels();
        for (GList* it = all; it; it = it->next) {
            auto* window = GTK_WINDOW(it->data);
            if (G_TYPE_CHECK_INSTANCE_TYPE(window, g_type_from_name("GtkPrintUnixDialog")) && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
                (!watch->parent || gtk_window_get_transient_for(window) == watch->parent))
                shown = true;
        }
        g_list_free(all);
        if (!shown) return G_SOURCE_CONTINUE;
        if (!watch->job->failed) watch->job->answer.send({PrintOutcome::Kind::done, {}});
        watch->source = 0;
        return G_SOURCE_REMOVE;
    }
};

}  // namespace

void open_print_dialog(WebKitWebView* view, GtkWindow* parent, const PageLayout& layout,
                       OneSlotSender<PrintOutcome> answer) {
    if (!view) return;  // the channel closes empty
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    PrintJob* job = attach_job(operation, std::move(answer));
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    apply_layout(operation, settings.get(), job, view, layout, true);
    g_signal_connect(operation, "failed", G_CALLBACK(on_failed), job);
    g_signal_connect(operation, "finished", G_CALLBACK(on_finished), job);
    g_object_ref(operation);  // released by "finished" when the user prints
    ShownWatch watch{job, parent};
    watch.source = g_timeout_add(10, &ShownWatch::check, &watch);
    const WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(operation, parent);
    if (watch.source) g_source_remove(watch.source);
    if (!job->failed) job->answer.send({PrintOutcome::Kind::done, {}});
    if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) g_object_unref(operation);  // no "finished" follows
    g_object_unref(operation);
}

void print_page_to_pdf(WebKitWebView* view, const PdfRequest& request, OneSlotSender<PrintOutcome> answer) {
    if (!view) return;
    const std::string uri = file_uri(request.file);
    if (uri.empty()) {
        answer.send({PrintOutcome::Kind::failed, "Ugyldig filnavn for PDF-en: " + request.file.string()});
        return;
    }
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    PrintJob* job = attach_job(operation, std::move(answer));

    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), file_printer_name());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    apply_layout(operation, settings.get(), job, view, request, false);

    g_signal_connect(operation, "failed", G_CALLBACK(on_failed), job);
    g_signal_connect(operation, "finished", G_CALLBACK(on_finished), job);
    webkit_print_operation_print(operation);  // our reference goes with "finished"
}

}  // namespace qv
