// A channel with room for exactly one message, for a step that answers once from another
// thread (the web view's print dialog and its PDF printing). The first send fills the slot;
// later sends find no room and are dropped. When every copy of the sender is gone without
// a send, the channel is closed empty and the receiver learns that no answer will come.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

template <class T>
class OneSlotReceiver;

template <class T>
class OneSlotSender {
public:
    OneSlotSender(const OneSlotSender& other) : state_(other.state_) { attach(); }
    OneSlotSender(OneSlotSender&& other) noexcept : state_(std::move(other.state_)) {}
    OneSlotSender& operator=(const OneSlotSender&) = delete;
    OneSlotSender& operator=(OneSlotSender&&) = delete;
    ~OneSlotSender() { detach(); }

    // Puts the message into the slot; false when it was already filled.
    bool send(T message) {
        std::lock_guard<std::mutex> hold(state_->mutex);
        if (state_->value) return false;
        state_->value.emplace(std::move(message));
        state_->changed.notify_all();
        return true;
    }

private:
    template <class U>
    friend std::pair<OneSlotSender<U>, OneSlotReceiver<U>> make_one_slot_channel();
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<T> value;
        int senders = 0;
    };
    explicit OneSlotSender(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
    void attach() {
        std::lock_guard<std::mutex> hold(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        std::lock_guard<std::mutex> hold(state_->mutex);
        if (--state_->senders == 0) state_->changed.notify_all();
    }
    std::shared_ptr<State> state_;
    friend class OneSlotReceiver<T>;
};

template <class T>
class OneSlotReceiver {
public:
    // Waits for the message; nothing when the channel closed without one.
    std::optional<T> receive() {
        std::unique_lock<std::mutex> hold(state_->mutex);
        state_->changed.wait(hold, [this] { return state_->value.has_value() || state_->senders == 0; });
        return std::move(state_->value);
    }

private:
    using State = typename OneSlotSender<T>::State;
    template <class U>
    friend std::pair<OneSlotSender<U>, OneSlotReceiver<U>> make_one_slot_channel();
    explicit OneSlotReceiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

template <class T>
std::pair<OneSlotSender<T>, OneSlotReceiver<T>> make_one_slot_channel() {
    auto state = std::make_shared<typename OneSlotSender<T>::State>();
    return {OneSlotSender<T>(state), OneSlotReceiver<T>(state)};
}

}  // namespace qv
