#include "nsf_export/nsf_export_commands.hpp"

#include <chrono>

#include "app_api/dialogs.hpp"
#include "commands/command_table.hpp"
#include "nsf_export/export_folder.hpp"
#include "runtime/steps.hpp"

namespace qv {
namespace {

// The result list on A4 landscape with the sheet's own 12 mm margins, backgrounds printed;
// the file printer adds no header or footer.
PdfRequest list_print_request(const std::filesystem::path& file) {
    constexpr double margin_inches = 12.0 / 25.4;
    PdfRequest request;
    request.file = file;
    request.landscape = true;
    request.backgrounds = true;
    request.margins = PageMargins{margin_inches, margin_inches, margin_inches, margin_inches};
    return request;
}

// Prints the calling window's page and waits for the web view's answer.
Status print_result_list(WindowHandle* window, const std::filesystem::path& file) {
    if (!window) return error(std::string(WindowHandle::no_printing_text));
    auto started = window->print_to_pdf(list_print_request(file));
    if (!started) return std::move(started).take_error();
    const auto outcome = started->receive();
    if (!outcome) return error(std::string(hurtig_pdf_no_answer_text));
    switch (outcome->kind) {
    case PrintOutcome::Kind::done:
        return {};
    case PrintOutcome::Kind::failed:
        return error(outcome->error.empty() ? std::string(hurtig_pdf_unfinished_text) : outcome->error);
    case PrintOutcome::Kind::unfinished:
        break;
    }
    return error(std::string(hurtig_pdf_unfinished_text));
}

Outcome export_hurtig_nsf(Invocation& call) {
    FolderRequest pick;
    pick.title = std::string(hurtig_folder_title);
    pick.owner = call.window;
    const auto chosen = blocking(call.app, [&] { return call.app.dialogs().pick_folder(pick); });
    if (!chosen) return Json(nullptr);

    auto folder =
        ExportFolder::create(*chosen, call.text("eventNumber"), std::chrono::system_clock::now(), export_notes_folder());
    if (!folder) return std::move(folder).take_error();
    // From here on the folder removes what it wrote unless it reaches its final name.
    auto text = results_file_text(call.list("results"));
    if (!text) return std::move(text).take_error();
    if (auto written = folder->write_file(hurtig_results_file, *text); !written) return std::move(written).take_error();
    if (auto printed = print_result_list(call.window, folder->file(hurtig_list_file)); !printed)
        return std::move(printed).take_error();
    if (auto moved = folder->move_into_place(); !moved) return std::move(moved).take_error();
    return Json(folder->target().string());
}

}  // namespace

void register_nsf_export_commands(CommandTable& table) {
    table.set_body("export_hurtig_nsf", export_hurtig_nsf);
}

}  // namespace qv
