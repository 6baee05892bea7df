// The backup commands of the page: listing the automatic backups and opening their folder,
// saving and restoring backups, and the files of the online backup.
#pragma once

namespace qv {

class CommandTable;

void register_backup_commands(CommandTable& table);

}  // namespace qv
