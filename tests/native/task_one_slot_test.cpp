// The one-slot channel on which a web-view step answers a waiting task.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "app_api/one_slot.hpp"

using namespace qv;

// The first message is kept and later ones are dropped; a channel whose every sender is gone
// without a message answers nothing, also when a copy of the sender lived on another thread.
TEST(OneSlotChannel, KeepsTheFirstMessageOrClosesEmpty) {
    {
        auto [sender, receiver] = make_one_slot_channel<std::string>();
        std::thread step([sender]() mutable {
            EXPECT_TRUE(sender.send("skrevet"));
            EXPECT_FALSE(sender.send("for sent"));
        });
        EXPECT_EQ(receiver.receive(), std::optional<std::string>("skrevet"));
        step.join();
    }
    {
        std::optional<OneSlotReceiver<std::string>> receiver;
        {
            auto channel = make_one_slot_channel<std::string>();
            receiver.emplace(std::move(channel.second));
            std::thread step([copy = channel.first] {});  // a copy that ends without sending
            step.join();
        }
        EXPECT_EQ(receiver->receive(), std::nullopt);
    }
}
