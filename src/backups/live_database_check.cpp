/*
 * Answers from the path text first and asks the file system only when the texts differ; resolving
 * links is kept apart for callers that need the file behind them.
 */
#include "backups/live_database_check.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/private_files.hpp"

namespace qv {

bool is_same_path_as_written(const std::filesystem::path& chosen, const std::filesystem::path& database) {
    return chosen.lexically_normal() == database.lexically_normal();
}

bool names_live_database(const std::filesystem::path& chosen, const std::filesystem::path& database) {
    if (is_same_path_as_written(chosen, database)) return true;
    struct stat target {};
    struct stat live {};
    // A chosen file that does not exist yet fails stat and counts as another file.
    if (stat(chosen.c_str(), &target) != 0 || stat(database.c_str(), &live) != 0) return false;
    return target.st_dev == live.st_dev && target.st_ino == live.st_ino;
}

Result<std::filesystem::path> final_database_path(const std::filesystem::path& database) {
    char resolved[PATH_MAX];
    if (!realpath(database.c_str(), resolved)) return system_error(errno, os_message(errno));
    return std::filesystem::path(resolved);
}

}  // namespace qv
