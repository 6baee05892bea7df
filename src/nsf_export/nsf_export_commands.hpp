// The NSF quick-pistol export of the page (`export_hurtig_nsf`): the user picks a folder, the
// results list and the calling window's printed page are written into a working folder
// there, and the folder is renamed to its final name once both files are whole. Answers the
// final folder's path, null when the dialog was cancelled, or the failing step's own text.
#pragma once

#include <string_view>

namespace qv {

class CommandTable;

inline constexpr std::string_view hurtig_folder_title = "Velg mappe for NSF-eksport";
inline constexpr std::string_view hurtig_pdf_unfinished_text = "PDF-en kunne ikke opprettes.";
inline constexpr std::string_view hurtig_pdf_no_answer_text = "Kunne ikke fullføre PDF-utskriften.";

void register_nsf_export_commands(CommandTable& table);

}  // namespace qv
