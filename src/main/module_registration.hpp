// Installs every module's command bodies and record decoders into the table.
// Each module offers one register_*_commands function; this is the one place that calls them.
#pragma once

namespace qv {

class CommandTable;

void register_module_commands(CommandTable& table);

}  // namespace qv
