// The reset commands of the page: `reset_local_event_data`, `reset_local_database` and
// `finish_local_database_reset`, which ends the program once a reset has gone through.
#pragma once

namespace qv {

class CommandTable;

void register_local_reset_commands(CommandTable& table);

}  // namespace qv
