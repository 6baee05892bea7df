/*
 * Fills one process-wide command table on first use and hands out the same object afterwards.
 * command_table builds a local table, passes it through register_module_commands and keeps the
 * result as a constant, so the registrations run once and callers can only read it.
 */
#include "main/module_registration.hpp"

#include "account_identity/account_identity_commands.hpp"
#include "app_updates/app_update_commands.hpp"
#include "backups/backup_commands.hpp"
#include "big_screen/big_screen_commands.hpp"
#include "commands/command_table.hpp"
#include "inrx_import/inrx_commands.hpp"
#include "local_store/local_store_commands.hpp"
#include "megalink/megalink_commands.hpp"
#include "nsf_export/nsf_export_commands.hpp"
#include "norgesfelt_export/norgesfelt_export.hpp"
#include "start_group_printing/print_start_groups.hpp"
#include "tablets/tablet_commands.hpp"

namespace qv {

void register_module_commands(CommandTable& table) {
    register_local_store_commands(table);
    register_backup_commands(table);
    register_nsf_export_commands(table);
    register_norgesfelt_export_commands(table);
    register_inrx_commands(table);
    register_start_group_printing(table);
    register_account_identity_commands(table);
    register_megalink_commands(table);
    register_tablet_commands(table);
    register_big_screen_commands(table);
    register_app_update_commands(table);
}

const CommandTable& command_table() {
    // The language guards a function-local static: threads arriving during the first call wait for
    // that one build. The lambda confines the mutable table to the build.
    static const CommandTable table = [] {
        CommandTable built;
        register_module_commands(built);
        return built;
    }();
    return table;
}

}  // namespace qv
