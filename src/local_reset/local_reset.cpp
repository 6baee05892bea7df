/*
 * Empties the local database and removes local files as one ordered sequence under the reset gate.
 * Folder checks come first, then the deletes inside an open transaction, then the file removals,
 * and the commit only after those. The database is compacted and the saved upload dropped once the
 * commit has gone through. A guard object ties the gate's flag to the outcome, so each early
 * return needs no cleanup of its own.
 */
#include "local_reset/local_reset.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "local_store/writer_gate.hpp"
#include "megalink/folder_choice.hpp"
#include "platform/private_files.hpp"
#include "sqlite/sqlite.hpp"

namespace qv {
namespace {

// The tables emptied, in this order (children before the records they point at).
constexpr std::array<std::string_view, 8> emptied_tables = {
    "registrations", "drafts", "results", "athletes", "events", "sync_queue", "sync_log", "application_settings",
};

// realpath follows every link and needs the whole path to exist, so a missing part comes back as a
// system error rather than as a partly resolved path.
Result<std::filesystem::path> resolved(const std::filesystem::path& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return system_error(errno, os_message(errno));
    return std::filesystem::path(buffer);
}

// Clears the reset flag when the reset does not get as far as keep(); declared after the
// gate's guard, so the flag changes while the lock is still held.
class FlagUntilSuccess {
public:
    explicit FlagUntilSuccess(std::atomic<bool>& flag) : flag_(flag) {}
    FlagUntilSuccess(const FlagUntilSuccess&) = delete;
    FlagUntilSuccess& operator=(const FlagUntilSuccess&) = delete;
    ~FlagUntilSuccess() {
        if (!kept_) flag_.store(false);
    }
    void keep() { kept_ = true; }

private:
    std::atomic<bool>& flag_;
    bool kept_ = false;
};

Status empty_database(sqlite::Connection& connection, ResetScope scope) {
    for (const auto table : emptied_tables) {
        // A table name cannot be a bound parameter in SQLite, so it is joined into the text; the
        // names come only from the constant list above. The first failure ends the loop, and the
        // caller's transaction undoes the earlier deletes.
        if (auto deleted = connection.exec("DELETE FROM " + std::string(table)); !deleted) return deleted;
    }
    // SQLite keeps its AUTOINCREMENT counters here; without this, new rows would continue from the
    // old ids instead of starting at 1.
    if (auto counters = connection.exec("DELETE FROM sqlite_sequence"); !counters) return counters;
    if (scope == ResetScope::event_data) {
        // The settings table was emptied above, so this insert cannot meet an older row with the
        // same key.
        return connection.exec(
            "INSERT INTO application_settings (setting_key, setting_value) VALUES ('local_app_state', '{}')");
    }
    return {};
}

}  // namespace

Result<std::optional<CheckedFolder>> check_backup_folder(const std::filesystem::path& data_folder,
                                                         std::string_view name) {
    const auto folder = data_folder / name;
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::optional<CheckedFolder>{};
        // Kept in a local because building the message below may change errno.
        const int code = errno;
        return system_error(code, std::string(backup_folder_check_failed_text) + os_message(code));
    }
    // lstat describes a link itself, so a link to a folder fails this test just as a plain file
    // does.
    if (!S_ISDIR(info.st_mode)) return error(ErrorKind::invalid, std::string(backup_folder_is_link_text));
    auto real_data = resolved(data_folder);
    if (!real_data) return std::move(real_data).take_error();
    auto real_folder = resolved(folder);
    if (!real_folder) return std::move(real_folder).take_error();
    // Both sides are resolved, so a data folder that is itself reached through a link still
    // matches its own subfolder.
    if (real_folder->parent_path() != *real_data) return error(ErrorKind::invalid, std::string(backup_folder_outside_text));
    return std::optional<CheckedFolder>{CheckedFolder{*real_folder, FolderIdentity{info.st_dev, info.st_ino}}};
}

Status reset_local_data(const std::filesystem::path& database_path, LocalResetGate& gate, SavedBackupUpload& saved,
                        ResetScope scope) {
    auto held = gate.lock.lock();
    if (held.poisoned()) return error(gate_poisoned_text);
    // exchange sets the flag and reads its old value in one step. This return comes before the
    // guard below exists, so a refused second call leaves the flag of the earlier reset set.
    if (gate.reset_started.exchange(true)) return error(ErrorKind::busy, std::string(reset_already_started_text));
    FlagUntilSuccess flag(gate.reset_started);

    const auto data_folder = database_path.parent_path();
    // A bare file name such as "data.db" has no parent path and is refused here.
    if (data_folder.empty()) return error(ErrorKind::not_found, std::string(no_data_folder_text));

    // Every folder is checked before anything changes.
    std::vector<CheckedFolder> folders;
    if (scope == ResetScope::whole_database) {
        for (const auto name : whole_database_folders) {
            auto checked = check_backup_folder(data_folder, name);
            if (!checked) return std::move(checked).take_error();
            // An absent folder is no failure; it is just left out of the removal list.
            if (*checked) folders.push_back(**checked);
        }
    }

    {
        auto connection = sqlite::Connection::open(database_path);
        if (!connection) return std::move(connection).take_error();
        // SQLite ignores a change of foreign_keys inside a transaction, so this must run before
        // begin. secure_delete overwrites deleted content with zeros.
        if (auto set = connection->exec("PRAGMA secure_delete=ON; PRAGMA foreign_keys=OFF;"); !set) return set;
        {
            auto transaction = sqlite::Transaction::begin(*connection);
            if (!transaction) return std::move(transaction).take_error();
            if (auto emptied = empty_database(*connection, scope); !emptied) return emptied;
            // The rows are deleted but not yet committed, so a failed removal still leaves them in
            // the database. Folders removed before the failure stay gone, and the next attempt
            // finds them absent and skips them.
            for (const auto& folder : folders) {
                if (auto removed = remove_folder_tree(folder.path, folder.identity); !removed)
                    return removed.failure().with_text(std::string(local_files_not_removed_text) + removed.error());
            }
            if (auto removed = megalink::remove_megalink_folder(data_folder); !removed) return removed;
            if (auto committed = transaction->commit(); !committed) return committed;
        }
        // The freed pages are given back; a failure here leaves a larger file, nothing else.
        (void)connection->exec("PRAGMA wal_checkpoint(TRUNCATE); VACUUM;");
    }

    {
        // Reached only after the commit, so a failed reset keeps the saved upload.
        auto upload = saved.lock();
        if (!upload.poisoned()) *upload = std::nullopt;
    }
    flag.keep();
    return {};
}

}  // namespace qv
