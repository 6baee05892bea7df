#include "local_store/local_store_commands.hpp"

#include "commands/command_table.hpp"
#include "shell/app_handle.hpp"

namespace qv {

void register_local_store_commands(CommandTable& table) {
    table.set_body("local_database_path", [](Invocation& call) -> Outcome {
        return Json(call.app.states().get<DatabasePath>().path.string());
    });
}

}  // namespace qv
