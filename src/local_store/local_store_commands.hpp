// The local data store's command bodies and record decoders.
#pragma once

namespace qv {

class CommandTable;

void register_local_store_commands(CommandTable& table);

}  // namespace qv
