// The main thread's queue, and the hold rule.
//
// Work reaches the main thread in two ways: steps posted from any thread (a task's
// main-thread step, an exit request) and work admitted on the main thread itself (a page
// request, a close request). While a synchronous command runs it holds the queue: no step
// and no admitted work runs until the command has returned, even when a native dialog of
// the command iterates the main loop in a nested loop; then everything held runs in arrival
// order. Deliveries to the pages (replies, channel messages, events) are never held.
//
// The queue knows nothing of GLib: it is told how to wake the main loop, which then calls
// drain(). Tests pump it by hand.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qv {

class MainQueue {
public:
    // wakeup asks the main loop to call drain() soon; it may be called from any thread.
    // The queue belongs to the thread that constructs it.
    explicit MainQueue(std::function<void()> wakeup);
    // A queue woken through the GLib main context of the constructing thread.
    static std::function<void()> glib_wakeup(MainQueue& queue);
    MainQueue();  // woken through GLib
    // A wake-up still pending in the main loop finds the queue gone and does nothing.
    ~MainQueue();

    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // Any thread: a step that waits while the queue is held.
    void post(std::function<void()> step);
    // Any thread: work for the pages that runs at the next drain, held or not.
    void post_delivery(std::function<void()> delivery);
    // Posts step and waits until it has run, throwing again what it threw; on the main
    // thread it runs at once.
    void run_and_wait(const std::function<void()>& step);
    // Main thread: runs work now when nothing is held or waiting, else queues it behind
    // what waits.
    void admit(std::function<void()> work);
    // Main thread: true when admitted work would run at once.
    bool can_run_now() const;

    // Main thread: holds the queue for as long as the hold lives (nests).
    class Hold {
    public:
        explicit Hold(MainQueue& queue);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        MainQueue& queue_;
    };
    bool held() const { return hold_depth_ > 0; }

    // Main thread: runs the deliveries, then the waiting steps in order unless held.
    // Safe to call from within a step (a nested main loop).
    void drain();

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    std::size_t waiting_steps() const;

private:
    void schedule();

    std::function<void()> wakeup_;
    // The queue a pending GLib wake-up drains; cleared (on the main thread) when it goes.
    std::shared_ptr<MainQueue*> glib_target_;
    const std::thread::id main_thread_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> steps_;
    std::deque<std::function<void()>> deliveries_;
    bool scheduled_ = false;
    int hold_depth_ = 0;  // main thread only
};

}  // namespace qv
