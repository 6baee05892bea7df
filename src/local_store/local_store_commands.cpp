/*
 * Connects command names to the functions that read and write the local database. The bodies pull
 * arguments out of the invocation, call a storage function with the database path and return its
 * result as an Outcome. The three writing commands all pass through under_gate, while the path,
 * load and queue overview commands go straight to their work. Saved records arrive already typed
 * through the two decoders registered first.
 */
#include "local_store/local_store_commands.hpp"

#include "app_api/app_handle.hpp"
#include "commands/command_table.hpp"
#include "local_store/load_state.hpp"
#include "local_store/prepared_load.hpp"
#include "local_store/record_decoders.hpp"
#include "local_store/save_changes.hpp"
#include "local_store/save_state.hpp"
#include "local_store/sync_queue.hpp"
#include "local_store/writer_gate.hpp"

namespace qv {
namespace {

// A finished write has no value to report, so success becomes JSON null and a failure is passed on
// with its own error.
Outcome null_or_error(const Status& status) {
    if (!status) return status.failure();
    return Json(nullptr);
}

// Runs a write while holding the reset gate for its whole length.
template <class Write>
Outcome under_gate(Invocation& call, Write&& write) {
    // If the gate cannot be entered, the write is never called and its failure is the command's
    // answer.
    auto held = enter_local_writer(call.reset_gate());
    if (!held) return held.failure();
    return null_or_error(write(call.database_path()));
}

}  // namespace

void register_local_store_commands(CommandTable& table) {
    table.set_record_decoder<LocalAppState>("LocalAppState", decode_local_app_state);
    table.set_record_decoder<LocalAppChanges>("LocalAppChanges", decode_local_app_changes);

    table.set_body("local_database_path", [](Invocation& call) -> Outcome {
        return Json(call.database_path().string());
    });

    table.set_body("load_local_app_state", [](Invocation& call) -> Outcome {
        AppHandle& app = call.app;
        // The load made at start, while the database is still as it was read then.
        if (auto* prepared = app.states().try_get<PreparedLocalLoad>()) {
            // take() may block while the load is still being made. An empty answer is no error:
            // control falls through to the fresh read below.
            if (auto answer = prepared->take(call.database_path())) return std::move(*answer);
        }
        // The starter lets the load hand pieces of work to the app's blocking threads.
        return load_local_app_state(call.database_path(),
                                    [&app](std::function<void()> work) { return app.start_blocking(std::move(work)); });
    });

    table.set_body("save_local_app_state", [](Invocation& call) -> Outcome {
        const auto& state = call.record<LocalAppState>("state");
        return under_gate(call, [&](const auto& path) { return write_local_app_state(path, state); });
    });

    table.set_body("save_local_app_changes", [](Invocation& call) -> Outcome {
        const auto& changes = call.record<LocalAppChanges>("changes");
        return under_gate(call, [&](const auto& path) { return write_local_app_changes(path, changes); });
    });

    table.set_body("queue_sync_operation", [](Invocation& call) -> Outcome {
        // The four texts fill SyncOperation by position, so their order here must follow the order
        // of its members.
        const SyncOperation operation{call.text("entityType"), call.text("entityId"), call.text("operation"),
                                       call.text("payloadJson")};
        return under_gate(call, [&](const auto& path) { return insert_sync_operation(path, operation); });
    });

    table.set_body("get_sync_queue_overview", [](Invocation& call) -> Outcome {
        return sync_queue_overview(call.database_path());
    });
}

}  // namespace qv
