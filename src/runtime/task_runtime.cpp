#include "runtime/task_runtime.hpp"

#include <exception>
#include <future>
#include <stdexcept>

namespace qv {

TaskRuntime::TaskRuntime(std::size_t max_task_threads, std::size_t max_blocking_threads)
    : main_thread_(std::this_thread::get_id()), blocking_(max_blocking_threads), tasks_(max_task_threads) {}

Status TaskRuntime::spawn(std::function<void()> work) { return tasks_.submit(std::move(work)); }

void TaskRuntime::run_blocking(const std::function<void()>& step) {
    if (std::this_thread::get_id() == main_thread_) {
        step();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    auto submitted = blocking_.submit([&step, done] {
        try {
            step();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    if (!submitted) throw std::runtime_error(submitted.error());
    finished.get();
}

}  // namespace qv
