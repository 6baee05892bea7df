// Printing with a window's web view: the system print dialog, and the page printed to a PDF
// file. Both are started on the main thread and answer once on a one-slot channel; a
// channel that closes empty means the web view never answered.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qv {

struct PrintOutcome {
    enum class Kind {
        done,        // the dialog was handled, or the PDF was written
        failed,      // the web view's error, in error
        unfinished,  // printing finished without success and without an error
    };
    Kind kind = Kind::done;
    std::string error;
};

struct PageMargins {
    double top_inches = 0;
    double right_inches = 0;
    double bottom_inches = 0;
    double left_inches = 0;
};

// The paper a page is printed on.
struct PageLayout {
    double paper_width_inches = 8.267716535433072;    // A4
    double paper_height_inches = 11.692913385826772;  // A4
    bool landscape = false;
    std::optional<PageMargins> margins;  // none: the web view's default
    bool backgrounds = true;
};

struct PdfRequest : PageLayout {
    std::filesystem::path file;   // written (replaced) by the web view
};

}  // namespace qv
