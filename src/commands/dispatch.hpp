// dispatch_invoke: the one handler of the page's own commands. It selects the command by
// its exact name, fills its parameters and runs it: a synchronous command at once on the
// calling (main) thread, an asynchronous one handed to the task runner. Every request gets
// exactly one reply.
#pragma once

#include <functional>
#include <string>

#include "commands/command_table.hpp"

namespace qv {

struct CommandRequest {
    std::string name;
    Json args;                    // the page's arguments object (anything else has no keys)
    WindowHandle* window = nullptr;  // the calling window
    ChannelBinder bind_channel;   // ties channel references to the calling page
};

using ReplyFn = std::function<void(Outcome)>;

// Runs a piece of work as a task, off the main thread, and returns at once.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual void spawn(std::function<void()> work) = 0;
};

// Runs every task at once on the calling thread: for tests and tools that need no threads.
class InlineTaskRunner : public TaskRunner {
public:
    void spawn(std::function<void()> work) override { work(); }
};

void dispatch_invoke(const CommandTable& table, AppHandle& app, TaskRunner& tasks, CommandRequest request,
                     ReplyFn reply);

// Fills the parameters and runs the body on the current thread; used by dispatch_invoke for
// synchronous commands and inside tasks for asynchronous ones.
Outcome run_command(const CommandTable& table, const CommandSpec& spec, AppHandle& app,
                    const CommandRequest& request);

}  // namespace qv
