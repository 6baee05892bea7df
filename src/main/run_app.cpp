/*
 * Checks the command table's decoders before any state or window exists, and ends with exit code
 * 101 when that fails. The state registry lives in this stack frame, so it outlasts the shell call
 * that uses it.
 */
#include "main/run_app.hpp"

#include <iostream>

#include "commands/command_table.hpp"
#include "main/module_registration.hpp"
#include "main/setup_app.hpp"
#include "shell/gtk_shell.hpp"
#include "states/app_states.hpp"

namespace qv {

int run_app() {
    const CommandTable& commands = command_table();
    if (auto complete = commands.check_record_decoders(); !complete) {
        std::cerr << "Kunne ikke starte Quorvalinde-testappen: " << complete.error() << "\n";
        return 101;
    }
    StateRegistry states;
    register_empty_states(states);
    return run_gtk_shell(states, commands, &setup_app);
}

}  // namespace qv
