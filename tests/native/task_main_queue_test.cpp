// The main queue's hold rule on its own: what waits out a hold runs afterwards in arrival
// order, whether it was posted from another thread or admitted on the main thread, and a
// nested loop inside a step goes on with the queue unless a hold is active.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/main_queue.hpp"

using namespace qv;

TEST(MainQueueHold, HeldWorkRunsAfterwardsInArrivalOrder) {
    int wakeups = 0;
    MainQueue queue([&] { ++wakeups; });
    std::vector<std::string> ran;
    {
        MainQueue::Hold hold(queue);
        EXPECT_FALSE(queue.can_run_now());
        std::thread([&] { queue.post([&] { ran.push_back("step from a task"); }); }).join();
        queue.admit([&] { ran.push_back("page request"); });
        queue.post_delivery([&] { ran.push_back("reply"); });
        queue.drain();  // a nested loop of the held command: only the delivery runs
        EXPECT_EQ(ran, std::vector<std::string>{"reply"});
        queue.post([&] { ran.push_back("close request"); });
        {
            MainQueue::Hold nested(queue);
        }
        queue.drain();
        EXPECT_EQ(ran.size(), 1u) << "an inner hold ending must not release the outer one";
    }
    EXPECT_GT(wakeups, 0);
    queue.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"reply", "step from a task", "page request", "close request"}));

    // Nothing waits: admitted work runs at once.
    queue.admit([&] { ran.push_back("at once"); });
    EXPECT_EQ(ran.back(), "at once");
}

TEST(MainQueueHold, NestedLoopInsideAStepGoesOnUnlessHeld) {
    MainQueue queue([] {});
    std::vector<std::string> ran;
    queue.post([&] {
        ran.push_back("print dialog opens");
        queue.drain();  // its nested loop: later work is free to run
        ran.push_back("print dialog closes");
    });
    queue.post([&] { ran.push_back("next step"); });
    queue.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"print dialog opens", "next step", "print dialog closes"}));

    ran.clear();
    queue.post([&] {
        MainQueue::Hold hold(queue);  // a synchronous command with its dialog
        queue.drain();
        ran.push_back("command returns");
    });
    queue.post([&] { ran.push_back("next step"); });
    queue.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"command returns", "next step"}));
}

TEST(MainQueueHold, RunAndWaitFromAnotherThreadAnswersOrThrows) {
    MainQueue queue([] {});
    std::thread::id ran_on;
    std::string failure;
    std::thread task([&] {
        queue.run_and_wait([&] { ran_on = std::this_thread::get_id(); });
        try {
            queue.run_and_wait([] { throw std::runtime_error("ingen vindu"); });
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    while (failure.empty()) {
        queue.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    task.join();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(failure, "ingen vindu");
}
