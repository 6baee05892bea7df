#include "platform/pending_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/private_files.hpp"

namespace qv {

Result<PendingFile> PendingFile::create(const std::filesystem::path& final_path) {
    std::string name = (final_path.parent_path() / ("." + final_path.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return error(os_message(errno));
    const int changed = fchmod(fd, private_file_mode);  // exactly 0600, whatever the umask
    const int code = errno;
    close(fd);
    PendingFile file(name, final_path);
    if (changed != 0) return error(os_message(code));
    return file;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : temporary_(std::move(other.temporary_)), final_(std::move(other.final_)), pending_(other.pending_) {
    other.pending_ = false;
}

PendingFile::~PendingFile() {
    if (pending_) unlink(temporary_.c_str());
}

Status PendingFile::move_into_place() {
    if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE) != 0) {
        // File systems without the flag: a hard link never replaces either.
        if (errno != EINVAL && errno != ENOSYS) return system_error(errno, os_message(errno));
        if (link(temporary_.c_str(), final_.c_str()) != 0) return system_error(errno, os_message(errno));
        unlink(temporary_.c_str());
    }
    pending_ = false;
    return {};
}

}  // namespace qv
