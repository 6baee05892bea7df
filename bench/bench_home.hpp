// A benchmark's home folder: the user folders a started program resolves (HOME and the XDG
// folders) pointed into it, and where the program's database lies inside it.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace qv::bench {

inline void point_user_folders_at(const std::filesystem::path& home) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
}

inline std::filesystem::path database_in(const std::filesystem::path& home) {
    return home / "data" / "no.quorvalinde.test" / "quorvalinde.db";
}

}  // namespace qv::bench
