// Starting an outside program without waiting for it: the program is looked up on PATH
// and given its arguments as a vector (never through a shell); a helper thread reaps the
// child when it ends. Used to open folders with xdg-open.
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"

namespace qv {

// Fails with the operating system's message when the program cannot be started.
Status start_program_detached(const std::string& program, const std::vector<std::string>& arguments);

// Opens a folder in the desktop's file manager ("xdg-open {folder}").
Status open_folder_in_file_manager(const std::string& folder);

}  // namespace qv
