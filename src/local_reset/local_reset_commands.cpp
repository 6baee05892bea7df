#include "local_reset/local_reset_commands.hpp"

#include "app_api/app_handle.hpp"
#include "commands/command_table.hpp"
#include "local_reset/local_reset.hpp"

namespace qv {
namespace {

Outcome reset_in_scope(Invocation& call, ResetScope scope) {
    if (auto reset = reset_local_data(call.database_path(), call.reset_gate(), call.saved_backup(), scope); !reset)
        return std::move(reset).take_error();
    return Json(nullptr);
}

}  // namespace

void register_local_reset_commands(CommandTable& table) {
    table.set_body("reset_local_event_data", [](Invocation& call) { return reset_in_scope(call, ResetScope::event_data); });
    table.set_body("reset_local_database", [](Invocation& call) { return reset_in_scope(call, ResetScope::whole_database); });
    // Synchronous commands never overlap, so the flag is read without the lock; it is atomic
    // for the Megalink commands, which take the gate on worker threads.
    table.set_body("finish_local_database_reset", [](Invocation& call) -> Outcome {
        if (!call.reset_gate().reset_started.load()) return error(std::string(no_finished_reset_text));
        call.app.request_exit(0);
        return Json(nullptr);
    });
}

}  // namespace qv
