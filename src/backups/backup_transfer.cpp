/*
 * Exports the database to a file the user chooses and restores it from one. Both directions build
 * a complete file under another name, flush it and then rename it, so the target is never seen
 * half written. Export also keeps the bytes in the shared saved-backup slot when they are small
 * enough for the online backup. Import runs under the local writer gate, backs up the current
 * database, prepares a working copy and announces the restore only after the database has been
 * replaced.
 */
#include "backups/backup_transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "app_api/app_handle.hpp"
#include "app_api/dialogs.hpp"
#include "backups/automatic_backup.hpp"
#include "backups/live_database_check.hpp"
#include "local_store/schema.hpp"
#include "sqlite/sqlite.hpp"
#include "local_store/writer_gate.hpp"
#include "platform/pending_file.hpp"
#include "platform/private_files.hpp"

namespace qv {
namespace {

std::vector<FileFilter> backup_filters() { return {FileFilter{backup_filter_name, {"db"}}}; }

// The user's umask as it stands (read by setting it and putting it back).
mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

Status flush_file(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return error(os_message(errno));
    const int synced = fsync(fd);
    // errno is saved at once, because close may overwrite it before the message is made.
    const int failure = errno;
    close(fd);
    if (synced != 0) return error(os_message(failure));
    return {};
}

// A rename is recorded in the folder, so the folder needs its own flush for the new name to
// survive a power loss. Failures are ignored: by then the rename has already taken effect.
void flush_folder(const std::filesystem::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error(os_message(errno ? errno : EIO));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return error(os_message(EIO));
    return bytes;
}

// The argument `failed` is the start of the message, put before SQLite's own text. The statement
// runs only if the path was bound.
Status vacuum_into(sqlite::Connection& connection, const std::filesystem::path& target, const std::string& failed) {
    auto vacuum = connection.prepare("VACUUM INTO ?1");
    if (!vacuum) return error(failed + vacuum.error());
    auto written = vacuum->bind_text(1, target.string());
    if (written) written = vacuum->run();
    if (!written) return error(failed + written.error());
    return {};
}

}  // namespace

// "data.db" gives "data.restore" in the same folder. Staying on the same file system is what lets
// the final rename replace the database in one step.
std::filesystem::path restore_working_copy_path(const std::filesystem::path& database_path) {
    auto copy = database_path;
    copy.replace_extension("restore");
    return copy;
}

// Asks only whether the table application_settings exists; its contents are not examined. SQLite
// reads the file's contents first when a statement is prepared, so a file that is no database
// usually opens without complaint and fails at the prepare.
Status validate_backup_file(const std::filesystem::path& path) {
    const std::string invalid = "Filen er ikke en gyldig Quorvalinde-sikkerhetskopi.";
    // Read-only: looking at a chosen file never creates or changes it.
    auto connection = sqlite::Connection::open_read_only(path);
    if (!connection) return error("Kunne ikke åpne backupfilen: " + connection.error());
    auto query = connection->prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'application_settings'");
    if (!query) return error(invalid);
    auto row = query->step();
    if (!row || !*row) return error(invalid);
    return {};
}

Outcome export_local_backup(Invocation& call) {
    // The slot is emptied before the dialog opens and filled only at the very end, so after any
    // failure it holds nothing rather than the bytes of an earlier export.
    auto saved = call.saved_backup().lock();
    if (saved.poisoned()) return error("Kunne ikke klargjøre sikkerhetskopien.");
    saved->reset();  // also a cancelled export leaves nothing to upload

    SaveFileRequest request;
    request.filters = backup_filters();
    request.proposed_name = "Quorvalinde backup " + backup_time_text() + ".db";
    const auto chosen = call.app.dialogs().save_file(request);
    if (!chosen) return Json(nullptr);
    if (chosen->empty() || !chosen->has_filename()) return error("Den valgte plasseringen er ikke en filsti.");

    const auto& database = call.database_path();
    // Must come before the pending file is made, since the last step replaces whatever the chosen
    // name refers to.
    if (names_live_database(*chosen, database)) return error("Velg en annen plassering enn den aktive databasen.");

    // The copy is written beside the target under a temporary name and replaces an existing
    // file only once whole, so a failed export never leaves a half file under the chosen name.
    auto pending = PendingFile::create(*chosen);
    if (!pending) return std::move(pending).take_error();
    auto connection = sqlite::Connection::open(database);
    if (!connection) return std::move(connection).take_error();
    if (auto copied = vacuum_into(*connection, pending->temporary_path(), "Kunne ikke opprette sikkerhetskopien: "); !copied)
        return std::move(copied).take_error();
    // Gives the export the permissions of an ordinary new file: a umask of 022 yields 0644, and
    // 077 yields 0600.
    if (chmod(pending->temporary_path().c_str(), 0666 & ~current_umask()) != 0) return error(os_message(errno));
    // The data must reach the disk before the rename; otherwise a power loss could leave the
    // chosen name on an incomplete file.
    if (auto flushed = flush_file(pending->temporary_path()); !flushed) return std::move(flushed).take_error();
    if (auto placed = pending->replace_into_place(); !placed) return std::move(placed).take_error();

    std::error_code failure;
    const auto size = std::filesystem::file_size(*chosen, failure);
    if (failure) return error(failure.message());
    // A larger file is still a successful export; the slot just stays empty, so there is nothing
    // to upload.
    if (fits_online_backup(size)) {
        auto bytes = read_whole_file(*chosen);
        if (!bytes) return std::move(bytes).take_error();
        *saved = std::move(*bytes);
    }
    return Json(chosen->string());
}

Outcome import_local_backup(Invocation& call) {
    OpenFileRequest request;
    request.filters = backup_filters();
    const auto chosen = call.app.dialogs().open_file(request);
    if (!chosen) return Json(nullptr);
    if (chosen->empty() || !chosen->has_filename()) return error("Den valgte plasseringen er ikke en filsti.");

    // Entered after the dialog, so the gate is not held while the user is choosing. The variable
    // keeps it until the function returns, across the backup and the replacement.
    auto writer = enter_local_writer(call.reset_gate());
    if (!writer) return std::move(writer).take_error();
    const auto& database = call.database_path();
    if (is_same_path_as_written(*chosen, database)) return error("Dette er databasen som allerede er i bruk.");
    // Checked before the backup is made, so an unusable file changes nothing on disk.
    if (auto valid = validate_backup_file(*chosen); !valid) return std::move(valid).take_error();
    if (auto backed_up = create_automatic_backup(database); !backed_up) return std::move(backed_up).take_error();

    const auto working = restore_working_copy_path(database);
    std::error_code failure;
    // Overwriting lets a working copy left by an interrupted restore be replaced instead of
    // blocking this one.
    std::filesystem::copy_file(*chosen, working, std::filesystem::copy_options::overwrite_existing, failure);
    if (failure) return error(failure.message());
    if (auto tightened = tighten(working); !tightened) return std::move(tightened).take_error();
    // A copy that holds only the settings table gets the other tables now, so the page that
    // loads it after the reload finds every table it reads.
    if (auto schema = init_local_database(working); !schema) return std::move(schema).take_error();
    {
        // The block closes the connection before the working copy is flushed and renamed.
        auto connection = sqlite::Connection::open(working);
        if (!connection) return std::move(connection).take_error();
        // Removes the two sync entries from the restored state and keeps the rest:
        // {"a":1,"pcSync":{}} becomes {"a":1}. json_remove raises an error on malformed JSON, so
        // json_valid leaves such a row alone instead of failing the restore. A backup without this
        // row is fine too.
        auto cleared = connection->exec(
            "UPDATE application_settings SET setting_value = json_remove(setting_value, '$.pcSync', '$.demoPcSync') "
            "WHERE setting_key = 'local_app_state' AND json_valid(setting_value)");
        if (!cleared) return std::move(cleared).take_error();
    }
    if (auto flushed = flush_file(working); !flushed) return std::move(flushed).take_error();
    // One rename replaces the database: before it the old file is whole, after it the new one.
    if (rename(working.c_str(), database.c_str()) != 0) return error(os_message(errno));
    flush_folder(database.parent_path());

    Json restored = Json::object();
    restored["path"] = chosen->string();
    // Names the window that asked for the restore; without one the label is empty, so listeners
    // always find the field.
    restored["window"] = call.window ? call.window->label() : std::string();
    call.app.emit(backup_restored_event, restored);
    return Json(chosen->string());
}

}  // namespace qv
