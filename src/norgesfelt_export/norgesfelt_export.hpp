// The Norgesfelt workbook export (export_norgesfelt_xlsx): the rows checked, the save dialog,
// the rows checked again, the embedded template read and checked, the rows appended (text
// cells in A to E and H, numbers in F and G, all in the default cell format) and the workbook
// written beside the chosen path and renamed into place. Answers the path, or null when the
// dialog is cancelled.
#pragma once

#include <string_view>

#include "app_api/dialogs.hpp"
#include "commands/command_definition.hpp"
#include "norgesfelt_export/export_record.hpp"

namespace qv {

class CommandTable;

// The column headings of row 1, A to H.
inline constexpr std::string_view norgesfelt_headings[] = {"Dato", "Stevnenummer", "Ovelse", "Navn",
                                                          "Forening", "Poeng", "Innertreff", "Merknad"};

// The template built into the program.
std::string_view embedded_norgesfelt_template();

// The export over a given template (the command passes the embedded one).
Outcome export_norgesfelt_workbook(Dialogs& dialogs, const NorgesfeltExport& data, std::string_view template_file);

void register_norgesfelt_export_commands(CommandTable& table);

}  // namespace qv
