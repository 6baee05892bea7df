// The native Megalink commands: the exchange folder's status, choice and remembering, the
// exchange run, the folder monitor, clearing the folder and saving the organisation catalog.
// Every command but the catalog's finds the data folder before its blocking work starts and
// runs its body on the blocking pool.
#pragma once

namespace qv {

class CommandTable;

void register_megalink_commands(CommandTable& table);

}  // namespace qv
