// The command read_inrx_people: the user picks inrX's storage.db3 in a file dialog, and the
// people of that file are read and answered to the page (null when the dialog is cancelled).
#pragma once

#include <filesystem>
#include <optional>

namespace qv {

class CommandTable;

void register_inrx_commands(CommandTable& table);

namespace inrx {

// Where the file dialog starts: the folder inrX inside the one ProgramFiles(x86) names when
// that exists, else the home folder; nothing when neither is known.
std::optional<std::filesystem::path> dialog_start_folder();

}  // namespace inrx
}  // namespace qv
