// The asynchronous runtime: tasks on worker threads of their own, and the pool for
// blocking work that tasks hand their long steps to and wait on. Any number of tasks run at
// once (the bounds only queue work beyond them); nothing records or cancels a task, and the
// program ends without waiting for the tasks that still run.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>

#include "app_api/task_runner.hpp"
#include "runtime/worker_pool.hpp"

namespace qv {

// Constructed on the main thread, which it remembers.
class TaskRuntime : public TaskRunner {
public:
    explicit TaskRuntime(std::size_t max_task_threads = 512, std::size_t max_blocking_threads = 512);

    Status spawn(std::function<void()> work) override;

    // Runs step on the pool for blocking work and waits until it has ended. An exception
    // that ends the step is thrown again here, in the waiting task. On the main thread (a
    // synchronous command) the step runs in place: handing it to the pool would leave the
    // main thread waiting while the step may need it, for a dialog or a main-thread step.
    void run_blocking(const std::function<void()>& step);
    // Hands work to the pool for blocking work without waiting for it.
    Status start_blocking(std::function<void()> work);

private:
    const std::thread::id main_thread_;
    // Declared in this order so the tasks, which wait on the pool, are waited for first.
    WorkerPool blocking_;
    WorkerPool tasks_;
};

}  // namespace qv
