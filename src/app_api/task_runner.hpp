// The task runner bodies' asynchronous commands are handed to: it runs a piece of work as a
// task, off the main thread, and returns at once. The real runtime is TaskRuntime
// (runtime/task_runtime.hpp); InlineTaskRunner runs the work in place for tools and tests
// that need no threads.
#pragma once

#include <functional>

#include "common/result.hpp"

namespace qv {

class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    // Fails only when the task cannot be started; the work then does not run.
    virtual Status spawn(std::function<void()> work) = 0;
};

class InlineTaskRunner : public TaskRunner {
public:
    Status spawn(std::function<void()> work) override {
        work();
        return {};
    }
};

}  // namespace qv
