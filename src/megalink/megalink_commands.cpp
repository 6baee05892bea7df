/*
 * Turns the page's Megalink calls into work on the exchange folder, its traffic counts and the
 * catalog. A handler reads its arguments first, then gives `blocking` a lambda whose outcome is
 * the command's reply. The lambdas capture by reference, so they lean on the call and the
 * handler's locals staying alive until they finish. Choosing, remembering, exchanging and clearing
 * enter the reset gate and hold it until the lambda returns, while the monitor and the catalog
 * export do without it. Errors travel upward through `take_error` unchanged.
 */
#include "megalink/megalink_commands.hpp"

#include "app_api/dialogs.hpp"
#include "commands/command_table.hpp"
#include "megalink/exchange_files.hpp"
#include "megalink/exchange_run.hpp"
#include "megalink/folder_choice.hpp"
#include "megalink/folder_clearing.hpp"
#include "megalink/folder_traffic.hpp"
#include "megalink/megalink_locks.hpp"
#include "megalink/organisation_catalog.hpp"
#include "runtime/steps.hpp"

namespace qv {
namespace {

using namespace megalink;

// Derived from the database path in the app states. Handlers call it ahead of `blocking`, so a
// failure ends the command before a gate is taken or a dialog shown.
Result<std::filesystem::path> data_folder_of(Invocation& call) {
    return megalink::data_folder(call.app.states().get<DatabasePath>().path);
}

// Both accessors hand out references into the app's states, so all handlers contend for the same
// locks instead of working on copies.
MegalinkFolder& folder_state(Invocation& call) { return call.app.states().get<MegalinkFolder>(); }
LocalResetGate& gate_of(Invocation& call) { return call.app.states().get<LocalResetGate>(); }

// Taken by value so that the error can be moved out. A choice without a folder is still a
// successful status, not an error.
Outcome status_reply(Result<FolderChoice> choice) {
    if (!choice) return std::move(choice).take_error();
    return folder_status_json(*choice);
}

// Without `test` this only reports the remembered choice. With it the folder is also probed, and a
// failed probe replaces the status reply.
Outcome megalink_folder_status(Invocation& call) {
    auto data = data_folder_of(call);
    if (!data) return std::move(data).take_error();
    const bool test = call.yes_no("test");
    return blocking(call.app, [&]() -> Outcome {
        // Declared outside the `if` so that a gate taken for a test stays held through the probe;
        // inside the block it would be released too early.
        std::optional<PoisonableMutex::Guard> gate;
        if (test) {
            // `take_reset_gate` and not `enter_reset_gate`: a started reset must not hide the
            // status when no folder is chosen. The flag is looked at further down, just before the
            // probe.
            auto taken = take_reset_gate(gate_of(call));
            if (!taken) return std::move(taken).take_error();
            gate.emplace(std::move(*taken));
        }
        auto choice = current_megalink_folder(folder_state(call), *data);
        if (!choice) return std::move(choice).take_error();
        if (!test || !choice->folder) return folder_status_json(*choice);
        if (gate_of(call).reset_started.load()) return error(std::string(reset_started_text));
        if (auto probed = probe_exchange_folder(*choice->folder); !probed) return std::move(probed).take_error();
        return folder_status_json(*choice);
    });
}

Outcome choose_megalink_folder(Invocation& call) {
    auto data = data_folder_of(call);
    if (!data) return std::move(data).take_error();
    return blocking(call.app, [&]() -> Outcome {
        auto current = current_megalink_folder(folder_state(call), *data);
        if (!current) return std::move(current).take_error();
        FolderRequest pick;
        pick.title = std::string(choose_folder_title);
        pick.start_folder = current->folder;
        pick.owner = call.window;
        // The user is waited for without the gate.
        const auto chosen = call.app.dialogs().pick_folder(pick);
        // Cancelling is no error. The choice is read afresh because another command may have
        // changed it while the dialog was open.
        if (!chosen) return status_reply(current_megalink_folder(folder_state(call), *data));

        auto gate = enter_reset_gate(gate_of(call));
        if (!gate) return std::move(gate).take_error();
        // Probing comes before saving, so a folder that fails the probe does not replace the
        // remembered one.
        if (auto probed = probe_exchange_folder(*chosen); !probed) return std::move(probed).take_error();
        return status_reply(save_megalink_folder(folder_state(call), *data, *chosen, std::nullopt));
    });
}

Outcome set_megalink_remember_folder(Invocation& call) {
    auto data = data_folder_of(call);
    if (!data) return std::move(data).take_error();
    const bool remember = call.yes_no("remember");
    return blocking(call.app, [&]() -> Outcome {
        auto gate = enter_reset_gate(gate_of(call));
        if (!gate) return std::move(gate).take_error();
        // The counterpart of the save after the folder dialog: here the remember value is given
        // and the folder left out, there the other way round.
        return status_reply(save_megalink_folder(folder_state(call), *data, std::nullopt, remember));
    });
}

Outcome megalink_exchange(Invocation& call) {
    auto data = data_folder_of(call);
    if (!data) return std::move(data).take_error();
    ExchangeRequest request;
    request.exchange_id = call.text("exchangeId");
    request.group = call.u32("group");
    request.content = call.optional_text("content");
    // `pausedFiles` may be absent, and then the request keeps its default; `knownFiles` is read
    // without such a check.
    if (call.has("pausedFiles")) request.paused_files = call.text_map("pausedFiles");
    request.known_files = call.text_map("knownFiles");
    // Borrowed from the call, null when the page gave no channel.
    const ChannelSender* on_file = call.has("onFile") ? &call.channel("onFile") : nullptr;
    return blocking(call.app, [&]() -> Outcome {
        auto gate = enter_reset_gate(gate_of(call));
        if (!gate) return std::move(gate).take_error();
        auto current = current_megalink_folder(folder_state(call), *data);
        if (!current) return std::move(current).take_error();
        // An exchange cannot run without a folder, so the state that is a normal status elsewhere
        // becomes `not_found` here.
        if (!current->folder) return error(ErrorKind::not_found, std::string(no_exchange_folder_text));
        RunContext run{*current->folder, request.exchange_id, request.group,
                       call.app.states().get<MegalinkTraffic>(), on_file};
        auto reply = run_megalink_exchange(run, request);
        if (!reply) return std::move(reply).take_error();
        return std::move(*reply);
    });
}

Outcome megalink_folder_monitor(Invocation& call) {
    auto data = data_folder_of(call);
    if (!data) return std::move(data).take_error();
    const std::string exchange_id = call.text("exchangeId");
    return blocking(call.app, [&]() -> Outcome {
        // No gate: the monitor answers also while and after a local reset runs.
        auto current = current_megalink_folder(folder_state(call), *data);
        if (!current) return std::move(current).take_error();
        // The folder is passed on even when there is none, so that case gets a monitor reply and
        // not an error.
        return folder_monitor_stats(call.app.states().get<MegalinkTraffic>(), current->folder, exchange_id);
    });
}

// Checks the folder, asks, then checks again under the gate before clearing. The reply is true
// after clearing and false when the user declines; a failed check or clearing is an error.
Outcome clear_megalink_folder(Invocation& call) {
    auto data = data_folder_of(call);
    if (!data) return std::move(data).take_error();
    const std::string expected = call.text("expectedFolder");
    return blocking(call.app, [&]() -> Outcome {
        auto first = check_expected_folder(folder_state(call), *data, expected);
        if (!first) return std::move(first).take_error();
        QuestionRequest question;
        question.title = std::string(clear_title);
        question.message = clear_question(expected);
        question.warning = true;
        question.yes_label = std::string(clear_confirm_label);
        question.no_label = std::string(clear_decline_label);
        question.owner = call.window;
        // The user is waited for without the gate; everything is checked again after it.
        if (!call.app.dialogs().ask(question)) return Json(false);

        auto gate = enter_reset_gate(gate_of(call));
        if (!gate) return std::move(gate).take_error();
        auto again = check_expected_folder(folder_state(call), *data, expected);
        if (!again) return std::move(again).take_error();
        // The second check can succeed and still lead to another path than the one the question
        // was asked about, so both results are compared before anything is cleared.
        if (!same_path(first->path, again->path)) return error(std::string(folder_changed_text));
        if (auto cleared = clear_exchange_folder(*again); !cleared) return std::move(cleared).take_error();
        return Json(true);
    });
}

// Needs neither data folder nor gate, since the catalog is fixed text. A cancelled dialog answers
// null, a finished save the path.
Outcome export_megalink_catalog(Invocation& call) {
    return blocking(call.app, [&]() -> Outcome {
        SaveFileRequest save;
        save.title = std::string(catalog_title);
        save.proposed_name = std::string(catalog_proposed_name);
        save.filters = {FileFilter{std::string(catalog_filter_name), {std::string(catalog_extension)}}};
        save.owner = call.window;
        const auto chosen = call.app.dialogs().save_file(save);
        if (!chosen) return Json(nullptr);
        auto saved = save_megalink_catalog(*chosen);
        if (!saved) return std::move(saved).take_error();
        return Json(*saved);
    });
}

}  // namespace

// The handlers have internal linkage, so these string keys are the only way to reach them from
// outside.
void register_megalink_commands(CommandTable& table) {
    table.set_body("megalink_folder_status", megalink_folder_status);
    table.set_body("choose_megalink_folder", choose_megalink_folder);
    table.set_body("set_megalink_remember_folder", set_megalink_remember_folder);
    table.set_body("megalink_exchange", megalink_exchange);
    table.set_body("megalink_folder_monitor", megalink_folder_monitor);
    table.set_body("clear_megalink_folder", clear_megalink_folder);
    table.set_body("export_megalink_catalog", export_megalink_catalog);
}

}  // namespace qv
