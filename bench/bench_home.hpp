// A benchmark's home folder: the user folders a started program resolves (HOME and the XDG
// folders) pointed into it, and where the program's database lies inside it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qv::bench {

// The variables of the user folders inside `home`, each with its folder.
inline std::vector<std::pair<std::string, std::filesystem::path>> user_folder_variables(const std::filesystem::path& home) {
    return {{"HOME", home},
            {"XDG_DATA_HOME", home / "data"},
            {"XDG_STATE_HOME", home / "state"},
            {"XDG_CONFIG_HOME", home / "config"},
            {"XDG_CACHE_HOME", home / "cache"}};
}

inline void point_user_folders_at(const std::filesystem::path& home) {
    for (const auto& [name, folder] : user_folder_variables(home)) setenv(name.c_str(), folder.c_str(), 1);
}

inline std::filesystem::path database_in(const std::filesystem::path& home) {
    return home / "data" / "no.quorvalinde.test" / "quorvalinde.db";
}

}  // namespace qv::bench
