// Reading the backup folder: the regular files whose extension is exactly "db" (byte for
// byte), in the order the folder listing returns them, with size and modification time.
// Folders, links and entries whose data cannot be read are skipped.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace qv {

struct BackupFileEntry {
    std::string name;
    std::filesystem::path path;
    std::uint64_t size_bytes = 0;
    timespec modified{};
};

// True for a file name whose extension (after the last dot, the name not starting there)
// is exactly "db".
bool is_backup_file_name(const std::string& name);

// Fails with the operating system's message when the folder cannot be listed.
Result<std::vector<BackupFileEntry>> list_backup_files(const std::filesystem::path& folder);

// Stable sort by modification time, oldest first.
void sort_oldest_first(std::vector<BackupFileEntry>& entries);

}  // namespace qv
