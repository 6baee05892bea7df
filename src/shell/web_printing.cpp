#include "shell/web_printing.hpp"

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

}  // namespace

void open_print_dialog(WebKitWebView* view, GtkWindow* parent, OneSlotSender<PrintOutcome> answer) {
    if (!view) return;  // the channel closes empty
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    PrintJob* job = attach_job(operation, std::move(answer));
    g_signal_connect(operation, "failed", G_CALLBACK(on_failed), job);
    g_signal_connect(operation, "finished", G_CALLBACK(on_finished), job);
    g_object_ref(operation);  // released by "finished" when the user prints
    const WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(operation, parent);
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

    job->settings = GObjectPtr<WebKitSettings>::ref(webkit_web_view_get_settings(view));
    job->backgrounds_before = webkit_settings_get_print_backgrounds(job->settings.get());
    job->restore_backgrounds = true;
    webkit_settings_set_print_backgrounds(job->settings.get(), request.backgrounds ? TRUE : FALSE);

    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), file_printer_name());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    const GtkPageOrientation orientation = request.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT;
    gtk_print_settings_set_orientation(settings.get(), orientation);

    std::unique_ptr<GtkPaperSize, decltype(&gtk_paper_size_free)> paper(
        gtk_paper_size_new_custom("quorvalinde-paper", "Quorvalinde", request.paper_width_inches,
                                  request.paper_height_inches, GTK_UNIT_INCH),
        &gtk_paper_size_free);
    gtk_print_settings_set_paper_size(settings.get(), paper.get());
    GObjectPtr<GtkPageSetup> page(gtk_page_setup_new());
    gtk_page_setup_set_paper_size(page.get(), paper.get());
    gtk_page_setup_set_orientation(page.get(), orientation);
    if (request.margins) {
        gtk_page_setup_set_top_margin(page.get(), request.margins->top_inches, GTK_UNIT_INCH);
        gtk_page_setup_set_right_margin(page.get(), request.margins->right_inches, GTK_UNIT_INCH);
        gtk_page_setup_set_bottom_margin(page.get(), request.margins->bottom_inches, GTK_UNIT_INCH);
        gtk_page_setup_set_left_margin(page.get(), request.margins->left_inches, GTK_UNIT_INCH);
    }
    webkit_print_operation_set_print_settings(operation, settings.get());
    webkit_print_operation_set_page_setup(operation, page.get());

    g_signal_connect(operation, "failed", G_CALLBACK(on_failed), job);
    g_signal_connect(operation, "finished", G_CALLBACK(on_finished), job);
    webkit_print_operation_print(operation);  // our reference goes with "finished"
}

}  // namespace qv
