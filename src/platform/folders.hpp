// The per-user folders of the program: the data folder (roaming application data) and the
// local state folder, both named by the application identifier.
#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace qv {

// ${XDG_DATA_HOME:-$HOME/.local/share}/no.quorvalinde.test
Result<std::filesystem::path> data_folder();
// ${XDG_STATE_HOME:-$HOME/.local/state}/no.quorvalinde.test
Result<std::filesystem::path> local_state_folder();

}  // namespace qv
