// The local reset: the database emptied in one of two scopes, under the LocalResetGate. The
// event-data scope leaves one settings row `local_app_state` = "{}"; the whole-database scope
// leaves no row and also removes the folders `backups`, `cloud-backups` and
// `tablet-staff-passwords` of the data folder. Both remove `megalink-folder.json`, keep the
// remembered club account and the device key, and empty the saved backup upload. A reset that
// succeeds leaves the gate's reset flag set, so every writer refuses until the program ends;
// one that fails clears it again and rolls the database back.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "platform/folder_removal.hpp"
#include "states/app_states.hpp"

namespace qv {

enum class ResetScope { event_data, whole_database };

inline constexpr std::string_view reset_already_started_text = "Lokal nullstilling pågår allerede.";
inline constexpr std::string_view no_data_folder_text = "Kunne ikke finne programmets datamappe.";
inline constexpr std::string_view backup_folder_check_failed_text = "Kunne ikke kontrollere sikkerhetskopier: ";
inline constexpr std::string_view backup_folder_is_link_text =
    "Sikkerhetskopimappen er en kobling eller har et ugyldig format. Databasen er ikke nullstilt.";
inline constexpr std::string_view backup_folder_outside_text = "Sikkerhetskopimappen ligger utenfor programmets datamappe.";
inline constexpr std::string_view local_files_not_removed_text = "Kunne ikke fjerne programmets lokale filer: ";
inline constexpr std::string_view no_finished_reset_text = "Ingen fullført nullstilling finnes.";

// The folders the whole-database scope removes, in this order.
inline constexpr std::array<std::string_view, 3> whole_database_folders = {"backups", "cloud-backups",
                                                                           "tablet-staff-passwords"};

// A folder of the data folder that passed the check: its resolved path and what it was.
struct CheckedFolder {
    std::filesystem::path path;
    FolderIdentity identity;
};

// The pre-check of a folder to remove, looked up without following links: absent (nothing),
// or a real folder whose resolved parent is the resolved data folder; anything else refused.
Result<std::optional<CheckedFolder>> check_backup_folder(const std::filesystem::path& data_folder,
                                                         std::string_view name);

// The reset itself; the texts are the user's.
Status reset_local_data(const std::filesystem::path& database_path, LocalResetGate& gate, SavedBackupUpload& saved,
                        ResetScope scope);

}  // namespace qv
