/*
 * Reads a folder entry by entry and keeps the regular files that count as backups, with the size
 * and time that callers sort and prune by. Entries come back in directory order, which is
 * arbitrary, so a caller that needs an order must sort them. A failure of the folder itself ends
 * the listing, while a failure on one entry only skips it.
 */
#include "backups/backup_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/private_files.hpp"

namespace qv {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

bool is_backup_file_name(const std::string& name) {
    // "a.db" passes; ".db", "a.DB" and "a.db.tmp" do not.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return name.compare(dot + 1, std::string::npos, "db") == 0;
}

Result<std::vector<BackupFileEntry>> list_backup_files(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return error(os_message(errno));
    std::vector<BackupFileEntry> entries;
    for (;;) {
        // readdir answers null both at the end and on failure, and leaves errno alone at the end.
        // Clearing it before each call is what tells the two apart.
        errno = 0;
        const dirent* item = readdir(dir.get());
        if (!item) {
            if (errno != 0) return error(os_message(errno));
            break;
        }
        const std::string name = item->d_name;
        if (name == "." || name == ".." || !is_backup_file_name(name)) continue;
        struct stat info {};
        // Looks the name up relative to the open folder and does not follow links. A file deleted
        // since readdir returned it is simply left out.
        if (fstatat(dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode)) continue;  // folders, links and the like are no backups
        entries.push_back({name, folder / name, static_cast<std::uint64_t>(info.st_size), info.st_mtim});
    }
    return entries;
}

void sort_oldest_first(std::vector<BackupFileEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BackupFileEntry& a, const BackupFileEntry& b) { return earlier(a.modified, b.modified); });
}

}  // namespace qv
