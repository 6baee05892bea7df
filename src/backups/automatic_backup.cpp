/*
 * Makes, prunes and lists copies of the database in a folder beside it. A copy is written by
 * SQLite under a temporary name, checked for completeness and only then given its final name,
 * after which the oldest files are deleted. The time in the file name serves to tell copies apart,
 * while pruning and listing go by the file's modification time. The name pattern is spelled out
 * both where copies are created and where names are recognised, and the two must change together.
 */
#include "backups/automatic_backup.hpp"
#include "common/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "backups/backup_listing.hpp"
#include "sqlite/sqlite.hpp"
#include "platform/pending_file.hpp"
#include "platform/private_files.hpp"

namespace qv {
namespace {

// The text must fit in 64 bytes with its terminator; strftime answers 0 for a longer one, which
// would give an empty string.
std::string local_time_text(std::time_t when, const char* format) {
    std::tm parts{};
    localtime_r(&when, &parts);
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
    return std::string(buffer, length);
}

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string valid_utf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        if (const std::size_t length = utf8_sequence_length(p, end)) {
            out.append(p, length);
            p += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Moves on by a single byte, so a valid character right after a broken one is kept,
            // and two stray bytes give two replacement characters.
            ++p;
        }
    }
    return out;
}

// Deletes the oldest backup files until ten are left. An entry that cannot be deleted is
// skipped for the next oldest, so the folder never grows past ten deletable files; the first
// such failure is answered after the others are done.
Status prune_backups(const std::filesystem::path& folder) {
    auto entries = list_backup_files(folder);
    if (!entries) return std::move(entries).take_error();
    sort_oldest_first(*entries);
    // The subtraction is guarded because the sizes are unsigned. With 12 files the excess is 2; if
    // the oldest cannot be deleted, the second and third oldest go instead. Each regular ".db"
    // file in the folder counts, whatever the rest of its name.
    std::size_t excess = entries->size() > automatic_backups_kept ? entries->size() - automatic_backups_kept : 0;
    Status first_failure;
    for (const auto& oldest : *entries) {
        if (excess == 0) break;
        // A file that is already gone has left the folder just as a deleted one has, so it counts
        // towards the excess.
        if (unlink(oldest.path.c_str()) == 0 || errno == ENOENT) {
            --excess;
        } else if (first_failure.ok()) {
            first_failure = error(os_message(errno));
        }
    }
    return first_failure;
}

// A copy is whole when it starts with SQLite's header and is exactly as long as the number of
// pages its header records.
bool is_whole_database(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    unsigned char header[100];
    struct stat info {};
    const bool read = pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) && fstat(fd, &info) == 0;
    close(fd);
    // Compares 16 bytes: the 15 visible characters and the null byte that ends the string literal,
    // which is also part of SQLite's header.
    if (!read || std::memcmp(header, "SQLite format 3", 16) != 0) return false;
    // Both numbers are big-endian. The page size has only two bytes, so SQLite stores 65536 as 1.
    // Bytes 0x10 0x00 mean 4096, and with a page count of 5 the file must be exactly 20480 bytes
    // long.
    const std::uint64_t page_size = header[16] == 0 && header[17] == 1 ? 65536u : (header[16] << 8 | header[17]);
    const std::uint64_t pages =
        std::uint64_t{header[28]} << 24 | std::uint64_t{header[29]} << 16 | std::uint64_t{header[30]} << 8 | header[31];
    return S_ISREG(info.st_mode) && pages > 0 && pages * page_size == static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

std::string backup_time_text() { return local_time_text(std::time(nullptr), "%Y-%m-%d_%H-%M-%S"); }

Result<std::filesystem::path> backup_folder_for(const std::filesystem::path& database_path) {
    const auto parent = database_path.parent_path();
    // A bare file name such as "data.db" has no parent and is refused, so the backup folder never
    // depends on the current directory.
    if (parent.empty()) return error("Kunne ikke finne programmets datamappe.");
    return parent / "backups";
}

bool is_automatic_backup_name(std::string_view name) {
    constexpr std::string_view prefix = "Quorvalinde automatisk backup ";
    constexpr std::string_view suffix = ".db";
    constexpr std::string_view time_form = "0000-00-00_00-00-00";  // digits where the form has 0
    // The exact length is checked first, so the substr calls and the indexing below stay in range.
    // Only the shape of the time is checked: "99" passes as a month.
    if (name.size() != prefix.size() + time_form.size() + suffix.size()) return false;
    if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return false;
    const std::string_view time = name.substr(prefix.size(), time_form.size());
    for (std::size_t i = 0; i < time_form.size(); ++i) {
        const bool digit = time[i] >= '0' && time[i] <= '9';
        if (time_form[i] == '0' ? !digit : time[i] != time_form[i]) return false;
    }
    return true;
}

void remove_interrupted_backup_copies(const std::filesystem::path& database_path) {
    auto folder = backup_folder_for(database_path);
    if (!folder) return;
    (void)remove_abandoned_pending_files(*folder, is_automatic_backup_name);
}

Result<std::filesystem::path> create_automatic_backup(const std::filesystem::path& database_path) {
    auto folder = backup_folder_for(database_path);
    if (!folder) return folder;
    if (auto made = make_private_folder(*folder); !made) return std::move(made).take_error();

    // The copy is written under a temporary name and gets its own only when it is whole, so
    // a kill, a full disk or a damaged database leaves nothing that counts as a backup.
    const auto target = *folder / ("Quorvalinde automatisk backup " + backup_time_text() + ".db");
    const std::string failed = "Kunne ikke opprette automatisk sikkerhetskopi: ";
    struct stat existing {};
    // lstat does not follow links, so even a dangling link occupies the name. The name is exact to
    // the second, so a second backup within the same second is refused here.
    if (lstat(target.c_str(), &existing) == 0) return error(failed + os_message(EEXIST));
    auto copy = PendingFile::create(target);
    if (!copy) return error(failed + copy.error());
    {
        // The inner block closes the statement and the connection before the file is inspected and
        // moved. The path is bound as a parameter, so quotes in a folder name need no escaping.
        auto connection = sqlite::Connection::open(database_path);
        if (!connection) return std::move(connection).take_error();
        auto vacuum = connection->prepare("VACUUM INTO ?1");
        if (!vacuum) return error(failed + vacuum.error());
        auto written = vacuum->bind_text(1, copy->temporary_path().string());
        if (written) written = vacuum->run();
        if (!written) return error(failed + written.error());
    }
    if (!is_whole_database(copy->temporary_path())) return error(failed + "kopien er ikke en hel database.");
    if (auto placed = copy->move_into_place(); !placed) return error(failed + placed.error());

    // Pruning waits until the new copy is in place, so a failed backup never costs an older one.
    // If pruning fails, the caller gets that error although the new copy exists.
    if (auto pruned = prune_backups(*folder); !pruned) return std::move(pruned).take_error();
    return target;
}

Result<Json> list_automatic_backups(const std::filesystem::path& database_path) {
    auto folder = backup_folder_for(database_path);
    if (!folder) return std::move(folder).take_error();
    std::error_code failure;
    if (!std::filesystem::exists(*folder, failure)) return Json::array();

    auto entries = list_backup_files(*folder);
    if (!entries) return std::move(entries).take_error();
    // Newest first; equal times keep the listing's order.
    std::stable_sort(entries->begin(), entries->end(), [](const BackupFileEntry& a, const BackupFileEntry& b) {
        // Seconds decide and nanoseconds only break ties. The comparison is strict, as the sort
        // requires: two equal times must not each come before the other.
        return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec > b.modified.tv_sec
                                                      : a.modified.tv_nsec > b.modified.tv_nsec;
    });

    Json list = Json::array();
    for (const auto& entry : *entries) {
        Json item = Json::object();
        // File names on Linux may hold any bytes, but JSON text must be UTF-8. A repaired name or
        // path is for display and may no longer match the file on disk.
        item["name"] = valid_utf8(entry.name);
        item["path"] = valid_utf8(entry.path.string());
        item["sizeBytes"] = entry.size_bytes;
        // This is the file's modification time in local time, the same value the sort uses, not
        // the time in its name.
        item["createdAt"] = local_time_text(entry.modified.tv_sec, "%d.%m.%Y %H:%M");
        list.push_back(std::move(item));
    }
    return list;
}

}  // namespace qv
