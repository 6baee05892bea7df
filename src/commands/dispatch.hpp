// dispatch_invoke: the one handler of the page's own commands. It selects the command by
// its exact name, fills its parameters and runs it: a synchronous command at once on the
// calling (main) thread, an asynchronous one or one for a worker handed to the task runner. Every request gets
// exactly one reply.
#pragma once

#include <functional>
#include <string>

#include "app_api/task_runner.hpp"
#include "commands/command_table.hpp"

namespace qv {

struct CommandRequest {
    std::string name;
    Json args;                    // the page's arguments object (anything else has no keys)
    WindowHandle* window = nullptr;  // the calling window
    ChannelBinder bind_channel;   // ties channel references to the calling page
};

using ReplyFn = std::function<void(Outcome)>;

void dispatch_invoke(const CommandTable& table, AppHandle& app, TaskRunner& tasks, CommandRequest request,
                     ReplyFn reply);

// The description of a step that ended with something other than a std::exception.
inline constexpr std::string_view unknown_failure_text = "ukjent feil";

// Fills the parameters and runs the body on the current thread; used by dispatch_invoke for
// synchronous commands and inside tasks for asynchronous ones. An exception that ends the
// body (or a step it waited on) becomes the error text: the command's own sentence, if it
// has one, followed by the exception's description. The request's arguments are used up: its
// records' decoders take what they keep out of them.
Outcome run_command(const CommandTable& table, const CommandSpec& spec, AppHandle& app,
                    CommandRequest& request);

}  // namespace qv
