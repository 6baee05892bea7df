/*
 * Builds an export in a hidden working folder and publishes it with one rename, while a locked
 * note records where that folder is. An ExportFolder is created, receives its files and is then
 * moved into place; if it is destroyed before that, it removes its files and folder itself. The
 * note covers the case where no destructor runs: the kernel drops the lock with the process, and
 * remove_abandoned_exports takes an unlocked note as the sign of a dead export. Both sides depend
 * on the same folder name form, so export_timestamp and is_working_folder_name must change
 * together.
 */
#include "nsf_export/export_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/folders.hpp"
#include "platform/private_files.hpp"

namespace qv {
namespace {

constexpr std::size_t number_part_limit = 50;
constexpr std::string_view working_prefix = ".quorvalinde-";
constexpr std::string_view note_prefix = "nsf-";
// Tested before each read, so after short reads the text can end up to 1023 bytes above it.
constexpr std::size_t note_limit = 8192;

// ".quorvalinde-" and a timestamp of export_timestamp: "%Y%m%d-%H%M%S-" and nine digits.
bool is_working_folder_name(std::string_view name) {
    // A "0" stands for any digit and the other characters for themselves. The form has 8 + 1 + 6 +
    // 1 + 9 = 25 characters.
    constexpr std::string_view stamp_form = "00000000-000000-000000000";
    if (name.size() != working_prefix.size() + stamp_form.size() || name.substr(0, working_prefix.size()) != working_prefix)
        return false;
    const std::string_view stamp = name.substr(working_prefix.size());
    for (std::size_t i = 0; i < stamp_form.size(); ++i) {
        const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
        if (stamp_form[i] == '0' ? !digit : stamp[i] != stamp_form[i]) return false;
    }
    return true;
}

// Removes the files an export writes from the working folder, then the folder if empty;
// never through a link.
void remove_working_folder(const std::filesystem::path& working) {
    // The path comes from a note's text, so it must be absolute and have the exact name form
    // before anything is deleted. An empty note gives an empty path and ends here.
    if (!working.is_absolute() || !is_working_folder_name(working.filename().string())) return;
    const int dir = open(working.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    for (std::string_view name : {hurtig_results_file, hurtig_list_file}) {
        const std::string file(name);
        struct stat seen {};
        if (fstatat(dir, file.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(seen.st_mode))
            unlinkat(dir, file.c_str(), 0);
    }
    close(dir);
    // rmdir refuses a folder that still has entries, so files the export did not write survive.
    rmdir(working.c_str());
}

// A read error ends the text like the end of the file; a path cut short then has to pass the
// checks of remove_working_folder.
std::string read_note(int fd) {
    std::string text;
    char buffer[1024];
    while (text.size() < note_limit) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

bool is_ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

// Other characters are dropped, not replaced: "12/3 A-b" becomes "123A-b". The limit counts kept
// characters, not those read.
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
    // The casts round toward zero, so a time 0.25 s before the epoch gives 0 seconds and
    // -250000000 ns, which the next step turns into -1 second and 750000000 ns.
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
    // The zero padding keeps the length fixed, as is_working_folder_name demands: 42 ns becomes
    // "-000000042".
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

std::optional<std::filesystem::path> export_notes_folder() {
    auto state = local_state_folder();
    if (!state) return std::nullopt;
    return *state / "nsf-exports";
}

std::size_t remove_abandoned_exports(const std::filesystem::path& notes) {
    const int dir = open(notes.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return 0;
    // From here the listing owns dir, and closedir closes it. Only a failed fdopendir leaves it to
    // be closed by hand.
    DIR* listing = fdopendir(dir);
    if (!listing) {
        close(dir);
        return 0;
    }
    std::size_t settled = 0;
    while (const dirent* entry = readdir(listing)) {
        if (std::string_view(entry->d_name).substr(0, note_prefix.size()) != note_prefix) continue;
        // O_NONBLOCK keeps the open from waiting on a pipe that happens to have such a name.
        const int fd = openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat seen {};
        // An export that still runs holds its note locked.
        if (fstat(fd, &seen) == 0 && S_ISREG(seen.st_mode) && seen.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The folder goes before its note, so that an interruption between the two leaves the
            // note for the next run.
            remove_working_folder(std::filesystem::path(read_note(fd)));
            if (unlinkat(dir, entry->d_name, 0) == 0) ++settled;
        }
        close(fd);
    }
    closedir(listing);
    return settled;
}

Result<ExportFolder> ExportFolder::create(const std::filesystem::path& chosen, std::string_view event_number,
                                          std::chrono::system_clock::time_point when,
                                          const std::optional<std::filesystem::path>& notes) {
    const std::string stamp = export_timestamp(when);
    // Made absolute because a later process, perhaps with another current directory, reads this
    // path from the note.
    std::filesystem::path working = std::filesystem::absolute(chosen) / (std::string(working_prefix) + stamp);
    std::filesystem::path target = chosen / ("NSF Hurtigpistol " + folder_number_part(event_number) + " " + stamp);
    ExportFolder folder(working, std::move(target));
    // The note comes first, so that no working folder exists without one. Without a note the
    // export still runs; only a kill would then leave its folder.
    if (notes && make_private_folder(*notes).ok()) {
        std::string name = (*notes / (std::string(note_prefix) + "XXXXXX")).string();
        // mkostemp replaces the X characters inside name, which afterwards holds the real path.
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            // The lock is taken before the path is written, so a path does not stand in an
            // unlocked note while its export runs. If any of the three calls fails, the note is
            // dropped and the export goes on without it.
            const std::string text = working.string();
            if (fchmod(fd, private_file_mode) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
                folder.note_ = name;
                folder.note_lock_ = fd;
            } else {
                unlink(name.c_str());
                close(fd);
            }
        }
    }
    if (mkdir(working.c_str(), 0777) != 0) {
        // Saved first, as the unlink and close in settle_note may change errno. Clearing pending_
        // keeps the destructor away from a folder that was already there under this name.
        const int code = errno;
        folder.pending_ = false;  // nothing of it exists
        folder.settle_note();
        return system_error(code, os_message(code));
    }
    return folder;
}

ExportFolder::ExportFolder(ExportFolder&& other) noexcept
    : working_(std::move(other.working_)), target_(std::move(other.target_)), note_(std::move(other.note_)),
      note_lock_(other.note_lock_), pending_(other.pending_) {
    // The source is disarmed, since its destructor would otherwise delete the folder and release
    // the lock that the new object now holds.
    other.pending_ = false;
    other.note_lock_ = -1;
    other.note_.clear();
}

ExportFolder::~ExportFolder() {
    // Folder first, note second: the other order could leave a working folder that no note names.
    if (pending_) remove_written();
    settle_note();
}

// Once the working folder is gone (moved into place or removed) its note goes too.
void ExportFolder::settle_note() {
    // The name is removed while the lock is still held, so a sweep cannot take the note in
    // between. The cleared fields make a second call do nothing.
    if (!note_.empty()) unlink(note_.c_str());
    if (note_lock_ >= 0) close(note_lock_);
    note_.clear();
    note_lock_ = -1;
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
    // close may overwrite errno, so the result of fsync is kept across it. The descriptor is
    // closed in either case.
    const int sync_code = errno;
    if (close(fd) != 0) return system_error(errno, os_message(errno));
    if (synced != 0) return system_error(sync_code, os_message(sync_code));
    return {};
}

Status ExportFolder::move_into_place() {
    // The flag lets the kernel refuse an existing target in the same step as the rename. Only the
    // two codes that can mean the flag is not supported lead to the fallback.
    if (renameat2(AT_FDCWD, working_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return system_error(errno, os_message(errno));
        // File systems without the flag: a folder cannot be linked, so the name is checked first.
        struct stat existing {};
        if (lstat(target_.c_str(), &existing) == 0) return system_error(EEXIST, os_message(EEXIST));
        // A plain rename would replace an empty folder of that name, which is why the lookup comes
        // first.
        if (rename(working_.c_str(), target_.c_str()) != 0) return system_error(errno, os_message(errno));
    }
    pending_ = false;
    settle_note();
    return {};
}

}  // namespace qv
