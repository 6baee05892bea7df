#include "commands/dispatch.hpp"

#include <exception>
#include <memory>

namespace qv {

Outcome run_command(const CommandTable& table, const CommandSpec& spec, AppHandle& app,
                    const CommandRequest& request) {
    auto args = table.decode_args(spec, request.args, request.bind_channel);
    if (!args) return std::move(args).take_error();
    Invocation invocation{app, request.window, spec.name, std::move(args).value()};
    try {
        return table.body(spec.name)(invocation);
    } catch (const std::exception& e) {
        return error(spec.abnormal_end_prefix + e.what());
    } catch (...) {
        return error(spec.abnormal_end_prefix + "ukjent feil");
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
    auto owned = std::make_shared<CommandRequest>(std::move(request));
    tasks.spawn([&table, spec, &app, owned, reply = std::move(reply)] {
        reply(run_command(table, *spec, app, *owned));
    });
}

}  // namespace qv
