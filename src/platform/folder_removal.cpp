/*
 * Deletes a directory tree entry by entry, resolving names against open directory descriptors.
 * remove_folder_tree opens the parent and compares the folder with the identity its caller
 * recorded; from there remove_tree and remove_folder_entry call each other down the levels, the
 * first opening and listing a directory, the second choosing between unlinking and descending. The
 * device number of the top folder is handed down unchanged as the boundary. Failures travel back
 * up as plain errno values until remove_folder_tree turns them into a Status.
 */
#include "platform/folder_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "platform/private_files.hpp"

namespace qv {
namespace {

// Owns one descriptor, with -1 meaning none; a move leaves -1 behind, so the same number is not
// closed twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

struct DirCloser {
    void operator()(DIR* listing) const { closedir(listing); }
};

// Needs the caller's stat result to prove that the directory it opened is the one examined. One
// descriptor stays open per level during the descent, so depth counts against the process's
// descriptor limit.
int remove_tree(int folder_fd, const std::string& name, const struct stat& seen, dev_t device) {
    Fd sub(openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub) return errno;
    struct stat opened {};
    if (fstat(sub.get(), &opened) != 0) return errno;
    // Swapped since it was looked at: not the folder that was checked.
    if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino || opened.st_dev != device) return EXDEV;
    FolderListing inside = list_folder_names(sub.get());
    if (inside.failed_errno != 0) return inside.failed_errno;
    int first = 0;
    // The names were collected before any deletion, so removals cannot disturb the directory read.
    // A failing child does not stop its siblings: EACCES followed by EBUSY reports EACCES.
    for (const auto& child : inside.names) {
        const int failed = remove_folder_entry(sub.get(), child, device);
        if (failed != 0 && failed != ENOENT && first == 0) first = failed;
    }
    // With a child left behind, removing the directory would fail too and hide the real cause
    // behind ENOTEMPTY.
    if (first != 0) return first;
    return unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

FolderListing list_folder_names(int folder_fd) {
    FolderListing out;
    // Opening "." gives a separate read position, and closing the listing leaves the caller's
    // folder_fd open.
    const int own = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) {
        out.failed_errno = errno;
        out.open_failed = true;
        return out;
    }
    std::unique_ptr<DIR, DirCloser> listing(fdopendir(own));
    if (!listing) {
        out.failed_errno = errno;
        out.open_failed = true;
        // fdopendir takes ownership only on success; errno is saved first because close may change
        // it.
        close(own);
        return out;
    }
    for (;;) {
        // readdir returns null both at the end and on error, and only a cleared errno tells them
        // apart.
        errno = 0;
        const dirent* entry = readdir(listing.get());
        if (!entry) {
            out.failed_errno = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        out.names.emplace_back(name);
    }
    return out;
}

bool is_mount_root(int folder_fd, const char* name) {
    struct statx info {};
    if (statx(folder_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) return false;
#ifdef STATX_ATTR_MOUNT_ROOT
    return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
#else
    return false;
#endif
}

int remove_folder_entry(int folder_fd, const std::string& name, dev_t device) {
    struct stat info {};
    if (fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISDIR(info.st_mode)) {
        // Another file system (or a mount of this one) is never entered: only its mount point
        // is asked to go, which the system refuses while it is mounted.
        if (info.st_dev != device || is_mount_root(folder_fd, name.c_str()))
            return unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
        return remove_tree(folder_fd, name, info, device);
    }
    // Files, links (to files or folders alike: the link goes, never its target) and the rest.
    return unlinkat(folder_fd, name.c_str(), 0) == 0 ? 0 : errno;
}

Status remove_folder_tree(const std::filesystem::path& folder, FolderIdentity expected) {
    const auto parent = folder.parent_path();
    const auto name = folder.filename().string();
    // "/a/b/" has an empty file name and "b" an empty parent, so both are refused.
    if (parent.empty() || name.empty() || name == "." || name == "..") return error(ErrorKind::invalid, os_message(EINVAL));
    Fd parent_fd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd) return system_error(errno, os_message(errno));
    struct stat info {};
    if (fstatat(parent_fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return system_error(errno, os_message(errno));
    }
    if (!S_ISDIR(info.st_mode)) return system_error(ENOTDIR, os_message(ENOTDIR));
    if (info.st_dev != expected.device || info.st_ino != expected.inode) return system_error(EXDEV, os_message(EXDEV));
    const int failed = remove_tree(parent_fd.get(), name, info, info.st_dev);
    if (failed != 0 && failed != ENOENT) return system_error(failed, os_message(failed));
    return {};
}

}  // namespace qv
