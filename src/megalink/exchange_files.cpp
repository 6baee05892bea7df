/*
 * Gives the exchange its file steps, each answering the operating system's error instead of
 * throwing it away. A write goes in two stages: write_temp_file makes a complete, flushed file
 * under a temporary name, and one of the two move functions then gives it its final name, so a
 * reader of the final name does not meet half a file. After a failed move_replacing the temporary
 * file is gone; after a failed move_without_replacing the caller still has to delete it.
 */
#include "megalink/exchange_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/private_files.hpp"

namespace qv::megalink {
namespace {

// Empty parts come from a trailing separator, so "/a//b/" and "/a/./b" both give "/", "a", "b".
// The comparison is of text alone; links are not resolved.
std::vector<std::string> components(const std::filesystem::path& path) {
    std::vector<std::string> out;
    for (const auto& part : path) {
        const std::string text = part.string();
        if (text.empty() || text == ".") continue;
        out.push_back(text);
    }
    return out;
}

// write may take only part of the bytes, so the loop goes on from what is done, and repeats a call
// that a signal interrupted. The flush comes last, so success means the bytes were handed to the
// disk before any rename.
Status write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0) return os_error(errno);
    return {};
}

}  // namespace

std::string os_error_text(int code) { return os_message(code) + " (os error " + std::to_string(code) + ")"; }

Error os_error(int code, std::string_view before) { return system_error(code, std::string(before) + os_error_text(code)); }

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    // The root ("/") is a component of its own, so "/a" and "a" differ.
    return components(a) == components(b);
}

Result<std::filesystem::path> write_temp_file(const std::filesystem::path& folder, std::string_view bytes,
                                              FileAccess access) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    if (now.count() < 0) return error("Klokka står før 1970-01-01, så det midlertidige filnavnet kan ikke lages.");
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    const auto path = folder / (".quorvalinde-" + std::to_string(getpid()) + "-" + std::to_string(nanos) + ".tmp");
    const mode_t mode = access == FileAccess::private_to_user ? private_file_mode : 0666;
    // O_EXCL turns a name that already exists into an error, so another file is never opened or
    // cut short here.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return os_error(errno);
    // Exactly 0600 in the program's own folder, whatever the umask.
    Status written = access == FileAccess::private_to_user && fchmod(fd, private_file_mode) != 0
                         ? Status(os_error(errno))
                         : write_all(fd, bytes);
    // close can report a late write error. It counts only when the earlier steps succeeded, so the
    // first error is the one answered.
    if (close(fd) != 0 && written) written = os_error(errno);
    if (!written) {
        unlink(path.c_str());
        return std::move(written).take_error();
    }
    return path;
}

Status move_replacing(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    if (rename(temporary.c_str(), target.c_str()) == 0) return {};
    // Saved before unlink, which may overwrite errno.
    const int code = errno;
    unlink(temporary.c_str());
    return os_error(code);
}

int move_without_replacing(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // File systems without the flag: a hard link never replaces either.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // For a moment both names lead to the same complete file; removing the temporary name finishes
    // the move.
    if (link(temporary.c_str(), target.c_str()) != 0) return errno;
    unlink(temporary.c_str());
    return 0;
}

Status open_folder_listing(const std::filesystem::path& folder) {
    DIR* listing = opendir(folder.c_str());
    if (!listing) return os_error(errno);
    closedir(listing);
    return {};
}

std::int64_t unix_millis(std::chrono::system_clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return ms < 0 ? 0 : ms;
}

}  // namespace qv::megalink
