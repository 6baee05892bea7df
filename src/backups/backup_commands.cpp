/*
 * Connects the page's backup commands to the functions that carry them out. Each command name is
 * bound to a body that takes an Invocation and answers an Outcome. Most bodies are functions that
 * already have that form; the two that need only the database path are wrapped in small lambdas.
 */
#include "backups/backup_commands.hpp"

#include "backups/automatic_backup.hpp"
#include "backups/backup_transfer.hpp"
#include "backups/online_backup_files.hpp"
#include "commands/command_table.hpp"
#include "platform/private_files.hpp"
#include "platform/start_program.hpp"

namespace qv {
namespace {

Outcome open_backup_folder(const std::filesystem::path& database_path) {
    auto folder = backup_folder_for(database_path);
    if (!folder) return std::move(folder).take_error();
    // Opening the folder also creates it, so the command works before the first backup has been
    // made. Success answers JSON null.
    if (auto made = make_private_folder(*folder); !made) return std::move(made).take_error();
    if (auto started = open_folder_in_file_manager(folder->string()); !started)
        return error("Kunne ikke åpne backupmappen: " + started.error());
    return Json(nullptr);
}

}  // namespace

// The names are what callers use to reach the commands, so renaming one here breaks its callers.
void register_backup_commands(CommandTable& table) {
    table.set_body("list_automatic_backups", [](Invocation& call) -> Outcome {
        return list_automatic_backups(call.database_path());
    });
    table.set_body("open_automatic_backup_folder", [](Invocation& call) -> Outcome {
        return open_backup_folder(call.database_path());
    });
    table.set_body("export_local_backup", export_local_backup);
    table.set_body("import_local_backup", import_local_backup);
    table.set_body("create_cloud_backup", create_cloud_backup);
    table.set_body("read_saved_backup_for_upload", read_saved_backup_for_upload);
    table.set_body("save_downloaded_backup", save_downloaded_backup);
}

}  // namespace qv
