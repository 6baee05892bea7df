/*
 * Fills the workbook template with the result rows and hands the finished bytes to
 * write_file_replacing. The registered command takes the decoded record and the application's
 * dialogs and runs the export, which returns at its first failing step. The whole workbook is
 * built in memory first, so a bad template or row ends the export before the chosen path is
 * touched. The template is parsed twice: check_template works on a copy of its own, and a second
 * parse gives the workbook that fill changes.
 */
#include "norgesfelt_export/norgesfelt_export.hpp"

#include "app_api/app_handle.hpp"
#include "commands/command_table.hpp"
#include "norgesfelt_export/replacing_file.hpp"
#include "xls/workbook.hpp"

namespace qv {

extern const std::string_view embedded_text_norgesfelt_template;

namespace {

constexpr std::uint16_t default_cell_xf = 15;

// Headings are compared exactly and by position, so a change to norgesfelt_headings needs the same
// change in row 1 of the template, or the export stops here.
Status check_template(std::string_view template_file) {
    auto book = xls::Workbook::parse(template_file);
    if (!book) return error("Kunne ikke lese Norgesfelt-malen: " + book.error());
    if (book->sheet_count() != 1) return error("Norgesfelt-malen må ha ett ark.");
    for (std::uint16_t column = 0; column < std::size(norgesfelt_headings); ++column) {
        if (book->cell_text(0, 0, column) != norgesfelt_headings[column])
            return error("Norgesfelt-malen har feil kolonneoverskrifter.");
    }
    return {};
}

// Row index 0 holds the headings, so rows[0] goes to index 1, which is row 2 of the sheet. With no
// rows nothing is set and the call succeeds.
Status fill(xls::Workbook& book, const NorgesfeltExport& data) {
    for (std::size_t i = 0; i < data.rows.size(); ++i) {
        const auto& row = data.rows[i];
        const std::size_t line = i + 1;
        // The position in this array is the column index, so the order has to follow the first
        // five headings.
        const std::string_view texts[] = {data.event_date, data.event_number, row.exercise, row.name, row.club};
        for (std::uint16_t column = 0; column < 5; ++column) {
            if (auto set = book.set_text(0, line, column, default_cell_xf, texts[column]); !set) return set;
        }
        if (auto set = book.set_number(0, line, 5, default_cell_xf, row.points); !set) return set;
        if (auto set = book.set_number(0, line, 6, default_cell_xf, row.inner_hits); !set) return set;
        if (auto set = book.set_text(0, line, 7, default_cell_xf, row.remark); !set) return set;
    }
    return {};
}

}  // namespace

std::string_view embedded_norgesfelt_template() { return embedded_text_norgesfelt_template; }

Outcome export_norgesfelt_workbook(Dialogs& dialogs, const NorgesfeltExport& data, std::string_view template_file) {
    if (auto valid = validate_norgesfelt_export(data); !valid) return std::move(valid).take_error();

    SaveFileRequest request;
    request.title = "Lagre Excel-fil for Norgesfelt";
    request.filters = {{"Excel-fil", {"xls"}}};
    request.proposed_name = norgesfelt_file_name(data);
    const auto chosen = dialogs.save_file(request);
    if (!chosen) return Json(nullptr);

    if (auto valid = validate_norgesfelt_export(data); !valid) return std::move(valid).take_error();
    if (auto checked = check_template(template_file); !checked) return std::move(checked).take_error();

    auto book = xls::Workbook::parse(template_file);
    if (!book) return error("Kunne ikke åpne Norgesfelt-malen: " + book.error());
    if (auto sheet = book->check_sheet(0); !sheet) return std::move(sheet).take_error();
    // fill writes from index 1 on without looking at what stands there, so a template with further
    // rows is refused.
    if (book->used_row_count(0) != 1) return error("Norgesfelt-malen skal bare inneholde overskriftene i rad 1.");
    if (auto filled = fill(*book, data); !filled) return error("Kunne ikke fylle Norgesfelt-malen: " + filled.error());

    auto file = book->write();
    if (!file) return error("Kunne ikke opprette Excel-filen: " + file.error());
    if (auto written = write_file_replacing(*chosen, *file); !written)
        return error("Kunne ikke opprette Excel-filen: " + written.error());
    return Json(chosen->string());
}

void register_norgesfelt_export_commands(CommandTable& table) {
    table.set_record_decoder<NorgesfeltExport>("NorgesfeltExport", decode_norgesfelt_export);
    table.set_body("export_norgesfelt_xlsx", [](Invocation& call) -> Outcome {
        return export_norgesfelt_workbook(call.app.dialogs(), call.record<NorgesfeltExport>("export"),
                                          embedded_norgesfelt_template());
    });
}

}  // namespace qv
