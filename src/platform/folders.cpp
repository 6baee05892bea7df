/*
 * Builds per-user paths from the environment on each call and appends the application identifier,
 * without creating or checking anything on disk.
 */
#include "platform/folders.hpp"

#include <cstdlib>
#include <string>

#include "config/app_config.hpp"

namespace qv {
namespace {

// An XDG variable counts only when it holds an absolute path.
Result<std::filesystem::path> base_folder(const char* variable, const char* fallback_below_home) {
    // An empty or relative value falls through to HOME: XDG_DATA_HOME=data with HOME=/home/u gives
    // /home/u/.local/share.
    if (const char* value = std::getenv(variable); value && value[0] == '/') return std::filesystem::path(value);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / fallback_below_home;
    return error("unknown path");
}

}  // namespace

Result<std::filesystem::path> data_folder() {
    auto base = base_folder("XDG_DATA_HOME", ".local/share");
    if (!base) return base;
    return *base / std::string(config::identifier);
}

Result<std::filesystem::path> local_state_folder() {
    auto base = base_folder("XDG_STATE_HOME", ".local/state");
    if (!base) return base;
    return *base / std::string(config::identifier);
}

}  // namespace qv
