// A growable pool of threads that runs submitted work in submission order. A new thread is
// started whenever no idle one is waiting, up to an upper bound; work beyond it queues. The
// bound is generous because a piece of work may wait a long time on a user's dialog or a
// slow network share. Idle threads stay for reuse. The destructor waits for the work that
// is running or queued; the program itself ends without running it (the process exits).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/result.hpp"

namespace qv {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t max_threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues work for a thread of the pool. Fails only when no thread can be started and
    // none exists to take the work later; the work is then not run.
    Status submit(std::function<void()> work);

    std::size_t thread_count() const;

private:
    void work_loop();

    const std::size_t max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace qv
