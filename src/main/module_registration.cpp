#include "main/module_registration.hpp"

#include "backups/backup_commands.hpp"
#include "commands/command_table.hpp"
#include "local_store/local_store_commands.hpp"

namespace qv {

void register_module_commands(CommandTable& table) {
    register_local_store_commands(table);
    register_backup_commands(table);
}

const CommandTable& command_table() {
    static const CommandTable table = [] {
        CommandTable built;
        register_module_commands(built);
        return built;
    }();
    return table;
}

}  // namespace qv
