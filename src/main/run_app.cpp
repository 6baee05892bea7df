#include "main/run_app.hpp"

#include "commands/command_table.hpp"
#include "main/module_registration.hpp"
#include "main/setup_app.hpp"
#include "shell/gtk_shell.hpp"
#include "states/app_states.hpp"

namespace qv {

int run_app() {
    StateRegistry states;
    register_empty_states(states);
    return run_gtk_shell(states, command_table(), &setup_app);
}

}  // namespace qv
