// The composition of the program's commands: every module's bodies and record decoders
// installed into the table. Each module offers one register_*_commands function; this is the
// one place that calls them, so the command layer itself knows no module.
#pragma once

namespace qv {

class CommandTable;

void register_module_commands(CommandTable& table);

// The program's command table with every module's bodies and decoders installed, built once.
const CommandTable& command_table();

}  // namespace qv
