// Emptying the exchange folder (`clear_megalink_folder`): only the folder the page showed and
// that is still the current one, a plain folder reached by an absolute path, not a root or a
// mount point, and apart from the program's own data folder. The contents are deleted through
// directory handles: a link inside is removed as a link (its target is never touched), and
// nothing on another file system is descended into.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "common/result.hpp"
#include "states/app_states.hpp"

namespace qv::megalink {

inline constexpr std::string_view folder_changed_text =
    "Utvekslingsmappen har endret seg. Åpne Megalink-innstillingene på nytt.";
inline constexpr std::string_view clear_title = "Tøm Megalink-mappen";
inline constexpr std::string_view clear_confirm_label = "Tøm mappe";
inline constexpr std::string_view clear_decline_label = "Avbryt";

// The folder that passed every check: its canonical path and the identity it had then.
struct ClearableFolder {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
};

// The confirmation question naming the folder as the page showed it.
std::string clear_question(std::string_view expected_folder);

// The expected folder must be the current exchange folder and pass check_folder_clearable.
Result<ClearableFolder> check_expected_folder(MegalinkFolder& state, const std::filesystem::path& data_folder,
                                              const std::filesystem::path& expected_folder);
Result<ClearableFolder> check_folder_clearable(const std::filesystem::path& folder,
                                               const std::filesystem::path& data_folder);
// Deletes everything inside the folder (never the folder itself).
Status clear_exchange_folder(const ClearableFolder& folder);

}  // namespace qv::megalink
