/*
 * Reads and writes whole files through descriptors that close themselves on every return path.
 * Both writers share one routine and differ only in whether an existing file is emptied or
 * refused. Reads and writes continue after a partial transfer or an interrupting signal.
 */
#include "account_identity/secret_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/private_files.hpp"

namespace qv {
namespace {

// No protected secret of the program comes near this; a larger file is not one of them.
constexpr off_t largest_secret_file = 1 << 20;

Error os_failure(int value) { return system_error(value, os_message(value)); }

// Sole owner of a descriptor, and not copyable because two owners would close the same number
// twice. A negative value from a failed open is held but never closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

Result<std::optional<std::string>> read_secret_file(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, before its type can be
    // checked. O_NOFOLLOW makes a link in the last path component fail.
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return os_failure(errno);
    }
    struct stat info {};
    if (fstat(file.get(), &info) != 0) return os_failure(errno);
    if (S_ISDIR(info.st_mode)) return os_failure(EISDIR);
    if (!S_ISREG(info.st_mode)) return os_failure(EINVAL);
    if (info.st_size > largest_secret_file) return os_failure(EFBIG);
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return os_failure(errno);
        // The file became shorter after fstat; the resize below then drops the unread tail of
        // zeros.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return std::optional<std::string>(std::move(bytes));
}

namespace {

Status write_secret_file_opened(const std::filesystem::path& path, std::string_view bytes, int create_flags) {
    FileDescriptor file(open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | create_flags, private_file_mode));
    if (file.get() < 0) return os_failure(errno);
    // The mode given to open is reduced by the umask and ignored for a file that already exists,
    // so it is set again before any secret byte is written.
    if (fchmod(file.get(), private_file_mode) != 0) return os_failure(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(file.get(), bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return os_failure(errno);
        // A write may take fewer bytes than offered, so the next round continues from here.
        done += static_cast<std::size_t>(put);
    }
    if (fsync(file.get()) != 0) return os_failure(errno);
    return {};
}

}  // namespace

Status write_secret_file(const std::filesystem::path& path, std::string_view bytes) {
    return write_secret_file_opened(path, bytes, O_CREAT | O_TRUNC);
}

Status write_new_secret_file(const std::filesystem::path& path, std::string_view bytes) {
    // With O_EXCL the existence test and the creation are one step, so two callers cannot both
    // create the file.
    return write_secret_file_opened(path, bytes, O_CREAT | O_EXCL);
}

void flush_folder(const std::filesystem::path& folder) {
    FileDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) fsync(dir.get());
}

}  // namespace qv
