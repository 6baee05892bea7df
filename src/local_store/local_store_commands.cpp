#include "local_store/local_store_commands.hpp"

#include "commands/command_table.hpp"
#include "local_store/load_state.hpp"
#include "local_store/record_decoders.hpp"
#include "local_store/save_changes.hpp"
#include "local_store/save_state.hpp"
#include "local_store/sync_queue.hpp"
#include "local_store/writer_gate.hpp"
#include "app_api/app_handle.hpp"

namespace qv {
namespace {

const std::filesystem::path& database_path_of(Invocation& call) {
    return call.app.states().get<DatabasePath>().path;
}

Outcome null_or_error(const Status& status) {
    if (!status) return status.failure();
    return Json(nullptr);
}

// Runs a write while holding the reset gate for its whole length.
template <class Write>
Outcome under_gate(Invocation& call, Write&& write) {
    auto held = enter_local_writer(call.app.states().get<LocalResetGate>());
    if (!held) return held.failure();
    return null_or_error(write(database_path_of(call)));
}

}  // namespace

void register_local_store_commands(CommandTable& table) {
    table.set_record_decoder("LocalAppState", decode_local_app_state_arg);
    table.set_record_decoder("LocalAppChanges", decode_local_app_changes_arg);

    table.set_body("local_database_path", [](Invocation& call) -> Outcome {
        return Json(database_path_of(call).string());
    });

    table.set_body("load_local_app_state", [](Invocation& call) -> Outcome {
        return load_local_app_state(database_path_of(call));
    });

    table.set_body("save_local_app_state", [](Invocation& call) -> Outcome {
        const auto& state = call.record<LocalAppState>(0);
        return under_gate(call, [&](const auto& path) { return write_local_app_state(path, state); });
    });

    table.set_body("save_local_app_changes", [](Invocation& call) -> Outcome {
        const auto& changes = call.record<LocalAppChanges>(0);
        return under_gate(call, [&](const auto& path) { return write_local_app_changes(path, changes); });
    });

    table.set_body("queue_sync_operation", [](Invocation& call) -> Outcome {
        const SyncOperation operation{call.text(0), call.text(1), call.text(2), call.text(3)};
        return under_gate(call, [&](const auto& path) { return insert_sync_operation(path, operation); });
    });

    table.set_body("get_sync_queue_overview", [](Invocation& call) -> Outcome {
        return sync_queue_overview(database_path_of(call));
    });
}

}  // namespace qv
