/*
 * Runs closures from a GLib main loop, taking them from two lists that share one mutex:
 * deliveries, which run even during a hold, and steps, which wait until no Hold is left. Posting
 * appends to a list and requests a wakeup, whose idle source calls drain on the loop. Ending the
 * last Hold requests another wakeup for the steps it kept back.
 */
#include "shell/main_queue.hpp"

#include <glib.h>

#include <memory>

#include "runtime/run_and_wait.hpp"

namespace qv {

MainQueue::MainQueue(std::function<void()> wakeup)
    : wakeup_(std::move(wakeup)), main_thread_(std::this_thread::get_id()) {}

MainQueue::MainQueue() : MainQueue(std::function<void()>{}) { wakeup_ = glib_wakeup(*this); }

MainQueue::~MainQueue() {
    if (glib_target_) *glib_target_ = nullptr;
}

std::function<void()> MainQueue::glib_wakeup(MainQueue& queue) {
    // An idle source is always dispatched by the loop, never run inside the caller, so a
    // post from the main thread cannot re-enter the work that posted it.
    std::shared_ptr<GMainContext> context(g_main_context_ref_thread_default(), &g_main_context_unref);
    // The wakeup and its pending sources share this cell. The destructor nulls it, so a source
    // dispatched later does nothing.
    auto target = std::make_shared<MainQueue*>(&queue);
    queue.glib_target_ = target;
    return [target, context] {
        GSource* source = g_idle_source_new();
        // Idle sources default to a lower priority, where posted work could wait behind other
        // events.
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                if (MainQueue* alive = **static_cast<std::shared_ptr<MainQueue*>*>(data)) alive->drain();
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<MainQueue*>(target),
            [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue*>*>(data); });
        g_source_attach(source, context.get());
        g_source_unref(source);
    };
}

void MainQueue::schedule() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // One pending wakeup serves several posts, because drain loops until nothing may run.
        if (scheduled_) return;
        scheduled_ = true;
    }
    if (wakeup_) wakeup_();
}

void MainQueue::post(std::function<void()> step) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        steps_.push_back(std::move(step));
    }
    schedule();
}

void MainQueue::post_delivery(std::function<void()> delivery) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        deliveries_.push_back(std::move(delivery));
    }
    schedule();
}

void MainQueue::run_and_wait(const std::function<void()>& step) {
    // Waiting here for a posted step would block the thread that has to drain it.
    if (on_main_thread()) {
        step();
        return;
    }
    qv::run_and_wait([this](std::function<void()> work) { post(std::move(work)); }, step);
}

bool MainQueue::can_run_now() const {
    if (held()) return false;
    std::lock_guard<std::mutex> hold(mutex_);
    // Earlier steps go first, so admitted work cannot overtake them.
    return steps_.empty();
}

void MainQueue::admit(std::function<void()> work) {
    if (can_run_now()) {
        work();
        return;
    }
    post(std::move(work));
}

std::size_t MainQueue::waiting_steps() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return steps_.size();
}

void MainQueue::drain() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Cleared before any closure runs, so a post from a nested loop still gets its own wakeup.
        scheduled_ = false;
    }
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (!deliveries_.empty()) {
                next = std::move(deliveries_.front());
                deliveries_.pop_front();
            } else if (hold_depth_ == 0 && !steps_.empty()) {
                next = std::move(steps_.front());
                steps_.pop_front();
            } else {
                return;
            }
        }
        // Runs unlocked, so it may post. With steps A and B queued, a delivery D posted by A runs
        // before B.
        next();
    }
}

MainQueue::Hold::Hold(MainQueue& queue) : queue_(queue) { ++queue_.hold_depth_; }

MainQueue::Hold::~Hold() {
    if (--queue_.hold_depth_ == 0 && queue_.waiting_steps() > 0) queue_.schedule();
}

}  // namespace qv
