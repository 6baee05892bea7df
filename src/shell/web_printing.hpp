// Printing with a WebKitGTK web view, on the main thread: the system print dialog, and the
// page printed to a PDF file with a given paper, orientation, margins and backgrounds.
// Each sends one outcome on answer; when the web view never answers, the last copy of the
// sender goes with the print operation and the channel closes empty.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_api/one_slot.hpp"
#include "app_api/printing.hpp"

namespace qv {

// Opens the print dialog over parent (may be null) with the layout's paper, orientation,
// margins and backgrounds, and answers as soon as the dialog is shown (or, should none show,
// once the request has been handled); the web view's print error, when one comes first, is
// answered instead. Returns when the dialog has closed.
void open_print_dialog(WebKitWebView* view, GtkWindow* parent, const PageLayout& layout,
                       OneSlotSender<PrintOutcome> answer);

// Prints the view's page to request.file as PDF without a dialog; answers when the web view
// reports the end of printing.
void print_page_to_pdf(WebKitWebView* view, const PdfRequest& request, OneSlotSender<PrintOutcome> answer);

}  // namespace qv
