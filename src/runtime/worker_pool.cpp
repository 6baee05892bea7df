#include "runtime/worker_pool.hpp"

#include <system_error>

namespace qv {

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

Status WorkerPool::submit(std::function<void()> work) {
    std::unique_lock<std::mutex> hold(mutex_);
    queue_.push_back(std::move(work));
    // Every queued piece beyond the idle threads needs a thread of its own, up to the bound.
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
        try {
            threads_.emplace_back([this] { work_loop(); });
        } catch (const std::system_error& failure) {
            if (threads_.empty()) {
                queue_.pop_back();
                return error(std::string("Kunne ikke starte en ny tråd: ") + failure.what());
            }
            // The existing threads take the work up later.
        }
    }
    hold.unlock();
    wake_.notify_one();
    return {};
}

std::size_t WorkerPool::thread_count() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return threads_.size();
}

void WorkerPool::work_loop() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping and nothing left
        auto work = std::move(queue_.front());
        queue_.pop_front();
        hold.unlock();
        try {
            work();
        } catch (...) {
            // Work reports its own failures; an escaped exception must not end the thread.
        }
        hold.lock();
    }
}

}  // namespace qv
