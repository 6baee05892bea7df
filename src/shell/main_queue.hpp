// Posting work to the main thread from any thread, in the order it was posted.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace qv {

class MainQueue {
public:
    // Queues work for the GLib main context of the main thread.
    void post(std::function<void()> work);

private:
    static int drain(void* self);
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool scheduled_ = false;
};

}  // namespace qv
