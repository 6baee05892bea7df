// Which folder is the Megalink exchange folder. The choice lives in `megalink-folder.json` in
// the data folder, read again on every request: missing means no folder and remembering on,
// the JSON `null` means remembering off (the folder then lives only in `MegalinkFolder`, until
// the program ends), and a JSON string is the remembered folder. A folder is taken only after
// the probe has written, read back and deleted a file in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "states/app_states.hpp"

namespace qv::megalink {

inline constexpr std::string_view folder_file_name = "megalink-folder.json";
inline constexpr std::string_view no_data_folder_text = "Fant ikke programmets datamappe.";
inline constexpr std::string_view choose_folder_title = "Velg utvekslingsmappe for ML-Leder";
inline constexpr std::string_view probe_content = "Quorvalinde";

struct FolderChoice {
    std::optional<std::filesystem::path> folder;
    bool remember = true;
};

// The folder that holds the database; a database path without a parent is refused.
Result<std::filesystem::path> data_folder(const std::filesystem::path& database_path);

// Reads the file under the held `MegalinkFolder` lock; `held` is the folder kept in memory.
Result<FolderChoice> load_megalink_folder(const std::filesystem::path& data_folder,
                                          const std::optional<std::filesystem::path>& held);
// Takes the `MegalinkFolder` lock and loads.
Result<FolderChoice> current_megalink_folder(MegalinkFolder& state, const std::filesystem::path& data_folder);
// Stores a new folder and/or remember setting (none: keep the loaded one) and answers the result.
Result<FolderChoice> save_megalink_folder(MegalinkFolder& state, const std::filesystem::path& data_folder,
                                          const std::optional<std::filesystem::path>& new_folder,
                                          std::optional<bool> remember);
// Deletes `megalink-folder.json`; a missing file is success.
Status remove_megalink_folder(const std::filesystem::path& data_folder);
// Lists the folder, writes the probe file, reads it back and deletes it.
Status probe_exchange_folder(const std::filesystem::path& folder);

// Text of a path for the page; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);
// The status reply: {"folder": path or null, "remember": bool}.
Json folder_status_json(const FolderChoice& choice);

}  // namespace qv::megalink
