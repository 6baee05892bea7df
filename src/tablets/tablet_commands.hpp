// The tablet commands of the native side: the kept staff passwords
// (load_/save_tablet_staff_password) and the check-and-open of the local tablet test
// service (open_tablet_test, on the blocking pool).
#pragma once

namespace qv {

class CommandTable;

void register_tablet_commands(CommandTable& table);

}  // namespace qv
