#include "nsf_export/export_folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/private_files.hpp"

namespace qv {
namespace {

constexpr std::size_t number_part_limit = 50;

bool is_ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string folder_number_part(std::string_view event_number) {
    std::string kept;
    for (char c : event_number) {
        if (kept.size() == number_part_limit) break;
        if (is_ascii_alnum(c) || c == '-') kept += c;
    }
    return kept;
}

std::string export_timestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto since_epoch = when.time_since_epoch();
    auto seconds = duration_cast<std::chrono::seconds>(since_epoch);
    auto nanos = duration_cast<nanoseconds>(since_epoch - seconds).count();
    if (nanos < 0) {  // before 1970: the fraction still counts up from the whole second
        seconds -= std::chrono::seconds(1);
        nanos += 1'000'000'000;
    }
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    localtime_r(&whole, &local);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "-%09lld", static_cast<long long>(nanos));
    return std::string(text, length) + fraction;
}

Result<std::string> results_file_text(const Json& results) {
    try {
        return results.dump(2) + "\n";
    } catch (const std::exception& failure) {
        return error(failure.what());
    }
}

Result<ExportFolder> ExportFolder::create(const std::filesystem::path& chosen, std::string_view event_number,
                                          std::chrono::system_clock::time_point when) {
    const std::string stamp = export_timestamp(when);
    std::filesystem::path working = chosen / (".quorvalinde-" + stamp);
    std::filesystem::path target = chosen / ("NSF Hurtigpistol " + folder_number_part(event_number) + " " + stamp);
    if (mkdir(working.c_str(), 0777) != 0) return system_error(errno, os_message(errno));
    return ExportFolder(std::move(working), std::move(target));
}

ExportFolder::ExportFolder(ExportFolder&& other) noexcept
    : working_(std::move(other.working_)), target_(std::move(other.target_)), pending_(other.pending_) {
    other.pending_ = false;
}

ExportFolder::~ExportFolder() {
    if (pending_) remove_written();
}

// Only the two files the export writes and the folder itself; errors are ignored, as the
// failure that led here is the one the user is told.
void ExportFolder::remove_written() {
    unlink(file(hurtig_results_file).c_str());
    unlink(file(hurtig_list_file).c_str());
    rmdir(working_.c_str());
}

Status ExportFolder::write_file(std::string_view name, std::string_view content) {
    const std::filesystem::path path = file(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return system_error(errno, os_message(errno));
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            close(fd);
            return system_error(code, os_message(code));
        }
        written += static_cast<std::size_t>(n);
    }
    const int synced = fsync(fd);
    const int sync_code = errno;
    if (close(fd) != 0) return system_error(errno, os_message(errno));
    if (synced != 0) return system_error(sync_code, os_message(sync_code));
    return {};
}

Status ExportFolder::move_into_place() {
    if (renameat2(AT_FDCWD, working_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return system_error(errno, os_message(errno));
        // File systems without the flag: a folder cannot be linked, so the name is checked first.
        struct stat existing {};
        if (lstat(target_.c_str(), &existing) == 0) return system_error(EEXIST, os_message(EEXIST));
        if (rename(working_.c_str(), target_.c_str()) != 0) return system_error(errno, os_message(errno));
    }
    pending_ = false;
    return {};
}

}  // namespace qv
