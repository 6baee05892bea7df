/*
 * Runs tasks on one pool and the blocking steps they wait for on another, so that waiting tasks
 * cannot occupy the threads their steps need.
 */
#include "runtime/task_runtime.hpp"

#include <stdexcept>

#include "runtime/run_and_wait.hpp"

namespace qv {

TaskRuntime::TaskRuntime(std::size_t max_task_threads, std::size_t max_blocking_threads)
    : main_thread_(std::this_thread::get_id()), blocking_(max_blocking_threads), tasks_(max_task_threads) {}

Status TaskRuntime::spawn(std::function<void()> work) { return tasks_.submit(std::move(work)); }

void TaskRuntime::run_blocking(const std::function<void()>& step) {
    if (std::this_thread::get_id() == main_thread_) {
        step();
        return;
    }
    run_and_wait(
        [this](std::function<void()> work) {
            // A refusal has to be thrown: run_and_wait would otherwise wait for work that never
            // runs.
            auto submitted = blocking_.submit(std::move(work));
            if (!submitted) throw std::runtime_error(submitted.error());
        },
        step);
}

Status TaskRuntime::start_blocking(std::function<void()> work) { return blocking_.submit(std::move(work)); }

}  // namespace qv
