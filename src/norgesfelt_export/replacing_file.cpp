/*
 * Puts the bytes into a new file in the target's own folder, flushes and closes it, and then
 * renames it over the target. TemporaryFile owns both the descriptor and the name, so an early
 * return closes and unlinks without further code. The flush has to come before the rename, since
 * otherwise a crash could leave the final name on unwritten data.
 */
#include "norgesfelt_export/replacing_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/private_files.hpp"

namespace qv {
namespace {

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (fd_ >= 0) close(fd_);
        if (!renamed_) unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd_ = -1;
    bool renamed_ = false;
    const std::string path_;
};

// The chosen name, cut (at a character boundary) so that the temporary name stays within the
// 255 bytes a file name may have.
std::string name_part(const std::filesystem::path& target) {
    // If a two-byte letter fills bytes 199 and 200, name[200] is a continuation byte, so the cut
    // moves back to 199 and the letter is dropped whole.
    std::string name = target.filename().string();
    constexpr std::size_t room = 200;
    if (name.size() <= room) return name;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

std::string tag(int attempt) {
    const auto nanos = std::chrono::system_clock::now().time_since_epoch().count();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d-%llx-%d", static_cast<int>(getpid()), static_cast<unsigned long long>(nanos), attempt);
    return buffer;
}

}  // namespace

Status write_file_replacing(const std::filesystem::path& target, std::string_view bytes) {
    // A bare file name has an empty parent. Staying in the target's folder also keeps the rename
    // within one directory.
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::optional<TemporaryFile> file;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = (folder / ("." + name_part(target) + "." + tag(attempt) + ".tmp")).string();
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The guard exists only after O_EXCL created the file, so it cannot unlink somebody
            // else's.
            file.emplace(std::move(name));
            file->fd_ = fd;
            break;
        }
        if (errno != EEXIST) return error(os_message(errno));
    }
    if (!file) return error(os_message(EEXIST));

    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = write(file->fd_, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return error(os_message(errno));
        }
        done += static_cast<std::size_t>(written);
    }
    if (fsync(file->fd_) != 0) return error(os_message(errno));
    const int closed = close(file->fd_);
    // Cleared before the result is checked, so that the destructor does not close the number
    // twice.
    file->fd_ = -1;
    if (closed != 0) return error(os_message(errno));
    if (rename(file->path_.c_str(), target.c_str()) != 0) return error(os_message(errno));
    file->renamed_ = true;
    return {};
}

}  // namespace qv
