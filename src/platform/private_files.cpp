/*
 * Creates folders and files for their owner alone and takes group and other access off existing
 * ones. A failed system call's errno becomes a Status through os_message. Creation sets the mode
 * twice, in the creating call and again by chmod or fchmod, because the umask can clear bits from
 * the first. Tightening reads the mode and changes it only when a group or other bit is set.
 */
#include "platform/private_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace qv {
namespace {

constexpr mode_t others_access = 077;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// mkdir that gives the new folder exactly 0700, and makes missing parents the same way.
Status make_folder_and_parents(const std::filesystem::path& folder) {
    if (mkdir(folder.c_str(), private_folder_mode) == 0) {
        if (chmod(folder.c_str(), private_folder_mode) != 0) return error(os_message(errno));
        return {};
    }
    // Any kind of entry passes here; make_private_folder checks afterwards that it is a folder.
    if (errno == EEXIST) return {};
    // Only a missing parent leads to recursion, which stops at a path that has no parent left to
    // make.
    if (errno != ENOENT || !folder.has_relative_path() || folder.parent_path() == folder) return error(os_message(errno));
    if (auto parent = make_folder_and_parents(folder.parent_path()); !parent) return parent;
    // With only "a" present, "a/b/c" fails first, then "a/b" is made and "a/b/c" is tried again.
    return make_folder_and_parents(folder);
}

}  // namespace

std::string os_message(int code) { return std::error_code(code, std::generic_category()).message(); }

Status make_private_folder(const std::filesystem::path& folder) {
    const auto path = folder.has_filename() ? folder : folder.parent_path();  // no trailing slash
    if (auto made = make_folder_and_parents(path); !made) return made;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return error(os_message(errno));
    if (!S_ISDIR(info.st_mode)) return error(os_message(ENOTDIR));
    // The mask only removes bits: 0755 becomes 0700 and 0550 becomes 0500. A refused chmod does
    // not fail the call.
    if ((info.st_mode & others_access) != 0) (void)chmod(path.c_str(), info.st_mode & 0700);  // as far as allowed
    return {};
}

Status create_private_file(const std::filesystem::path& file) {
    // O_EXCL makes the check for an existing entry and the creation one step.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, private_file_mode);
    if (fd < 0) return errno == EEXIST ? Status{} : Status(error(os_message(errno)));
    const int changed = fchmod(fd, private_file_mode);
    // Saved first, since close may overwrite errno.
    const int code = errno;
    close(fd);
    if (changed != 0) return error(os_message(code));
    return {};
}

Status tighten(const std::filesystem::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Status{} : Status(error(os_message(errno)));
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return {};
    if ((info.st_mode & others_access) != 0 && chmod(path.c_str(), info.st_mode & 0700) != 0) return error(os_message(errno));
    return {};
}

Status tighten_files_in(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return errno == ENOENT ? Status{} : Status(error(os_message(errno)));
    Status first_failure;
    while (const dirent* item = readdir(dir.get())) {
        struct stat info {};
        if (fstatat(dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        // The chmod stands before the ok() test, so files after a failed one are still tightened,
        // while only the first error is kept.
        if ((info.st_mode & others_access) != 0 &&
            fchmodat(dirfd(dir.get()), item->d_name, info.st_mode & 0700, 0) != 0 && first_failure.ok())
            first_failure = error(os_message(errno));
    }
    return first_failure;
}

}  // namespace qv
