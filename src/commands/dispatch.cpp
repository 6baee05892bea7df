/*
 * Takes a request from lookup to reply: an unknown name is answered at once, a Runs::main command
 * runs on the calling thread, and any other goes to the task runner. Both ways end in run_command,
 * which turns a failed decode or an exception from the body into an error Outcome.
 */
#include "commands/dispatch.hpp"

#include <exception>
#include <memory>

#include "app_api/app_handle.hpp"

namespace qv {
Outcome run_command(const CommandTable& table, const CommandSpec& spec, AppHandle& app,
                    CommandRequest& request) {
    auto args = table.decode_args(spec, request.args, request.bind_channel);
    // A decoding failure is returned as it is; abnormal_end_prefix goes only before exceptions.
    if (!args) return std::move(args).take_error();
    try {
        Invocation invocation{app, request.window, spec, std::move(args).value()};
        return table.body(spec.name)(invocation);
    } catch (const std::exception& e) {
        return error(spec.abnormal_end_prefix + e.what());
    } catch (...) {
        return error(spec.abnormal_end_prefix + std::string(unknown_failure_text));
    }
}

void dispatch_invoke(const CommandTable& table, AppHandle& app, TaskRunner& tasks, CommandRequest request,
                     ReplyFn reply) {
    const CommandSpec* spec = table.find(request.name);
    if (!spec) {
        reply(error(command_not_found_text(request.name)));
        return;
    }
    if (spec->runs == Runs::main) {
        reply(run_command(table, *spec, app, request));
        return;
    }
    // The task owns the request from here on; the reply is shared so that it is still there
    // to report a task that could not be started.
    auto owned = std::make_shared<CommandRequest>(std::move(request));
    auto shared_reply = std::make_shared<ReplyFn>(std::move(reply));
    // The table, the spec and the app are not copied into the task, so all three must outlive it.
    auto started = tasks.spawn([&table, spec, &app, owned, shared_reply] {
        (*shared_reply)(run_command(table, *spec, app, *owned));
    });
    if (!started) (*shared_reply)(error("Kunne ikke starte kommandoen " + spec->name + ": " + started.error()));
}

}  // namespace qv
