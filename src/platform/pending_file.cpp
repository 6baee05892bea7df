/*
 * Holds a hidden temporary file beside its destination until it is renamed to the final name or
 * deleted by the destructor. create takes an exclusive lock that lasts until the move succeeds or
 * the object goes away, and remove_abandoned_pending_files tries for the same lock to tell
 * leftovers from files in use. The two also share a name form, which create builds and
 * pending_final_name takes apart, so a change to one must be matched in the other.
 */
#include "platform/pending_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/private_files.hpp"

namespace qv {

namespace {

constexpr std::size_t random_part_size = 6;  // the XXXXXX of mkostemp

bool is_random_part_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

Result<PendingFile> PendingFile::create(const std::filesystem::path& final_path) {
    // For /d/a.json the template is /d/.a.json.XXXXXX; staying in the same folder normally keeps
    // the later rename within one file system. mkostemp writes the chosen letters back into name.
    std::string name = (final_path.parent_path() / ("." + final_path.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return error(os_message(errno));
    // From here on the destructor unlinks the file and closes fd on the failing returns below.
    PendingFile file(name, final_path, fd);
    if (fchmod(fd, private_file_mode) != 0) return error(os_message(errno));  // exactly 0600, whatever the umask
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return error(os_message(errno));
    return file;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : temporary_(std::move(other.temporary_)), final_(std::move(other.final_)), lock_(other.lock_), pending_(other.pending_) {
    // Without these resets the moved-from object would delete the file and close the descriptor
    // its successor still uses.
    other.pending_ = false;
    other.lock_ = -1;
}

PendingFile::~PendingFile() {
    // The name goes before the lock is released, so a cleanup running meanwhile does not find it
    // unlocked.
    if (pending_) unlink(temporary_.c_str());
    release_lock();
}

void PendingFile::release_lock() {
    if (lock_ >= 0) close(lock_);
    lock_ = -1;
}

// An existing destination gives EEXIST and is left untouched; pending_ then stays true, so the
// destructor still removes the temporary file.
Status PendingFile::move_into_place() {
    if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE) != 0) {
        // File systems without the flag: a hard link never replaces either.
        if (errno != EINVAL && errno != ENOSYS) return system_error(errno, os_message(errno));
        if (link(temporary_.c_str(), final_.c_str()) != 0) return system_error(errno, os_message(errno));
        unlink(temporary_.c_str());
    }
    pending_ = false;
    release_lock();
    return {};
}

// Unlike move_into_place, this overwrites an existing destination.
Status PendingFile::replace_into_place() {
    if (rename(temporary_.c_str(), final_.c_str()) != 0) return error(os_message(errno));
    pending_ = false;
    release_lock();
    return {};
}

std::optional<std::string> pending_final_name(std::string_view entry_name) {
    // The shortest match has nine characters: dot, one character, dot, six random ones. For
    // ".a.json.Ab12Cd" (14 long) dot is 7, and the six characters from index 1 give "a.json".
    if (entry_name.size() < 1 + 1 + 1 + random_part_size || entry_name.front() != '.') return std::nullopt;
    const std::size_t dot = entry_name.size() - random_part_size - 1;
    if (entry_name[dot] != '.') return std::nullopt;
    for (char c : entry_name.substr(dot + 1))
        if (!is_random_part_char(c)) return std::nullopt;
    return std::string(entry_name.substr(1, dot - 1));
}

std::size_t remove_abandoned_pending_files(const std::filesystem::path& folder,
                                           const std::function<bool(std::string_view)>& is_own_final_name) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return 0;
    // On success the stream owns dir, which still serves openat and unlinkat below until closedir
    // closes it.
    DIR* listing = fdopendir(dir);
    if (!listing) {
        close(dir);
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name(entry->d_name);
        const auto final_name = pending_final_name(name);
        if (!final_name || !is_own_final_name(*final_name)) continue;
        // O_NONBLOCK keeps a FIFO with a matching name from hanging the open.
        const int fd = openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat seen {};
        struct stat named {};
        // A writer that still runs holds the lock; the name must still be the file checked.
        const bool abandoned = fstat(fd, &seen) == 0 && S_ISREG(seen.st_mode) && seen.st_uid == geteuid() &&
                               flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                               fstatat(dir, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                               named.st_dev == seen.st_dev && named.st_ino == seen.st_ino;
        if (abandoned && unlinkat(dir, entry->d_name, 0) == 0) ++removed;
        close(fd);
    }
    closedir(listing);
    return removed;
}

}  // namespace qv
