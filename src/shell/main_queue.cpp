#include "shell/main_queue.hpp"

#include <glib.h>

namespace qv {

void MainQueue::post(std::function<void()> work) {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(std::move(work));
    if (!scheduled_) {
        scheduled_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
    }
}

int MainQueue::drain(void* self) {
    auto* queue = static_cast<MainQueue*>(self);
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> hold(queue->mutex_);
            if (queue->queue_.empty()) {
                queue->scheduled_ = false;
                return G_SOURCE_REMOVE;
            }
            next = std::move(queue->queue_.front());
            queue->queue_.pop_front();
        }
        next();
    }
}

}  // namespace qv
