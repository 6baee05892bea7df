// A mutual-exclusion lock that remembers when a holder failed while holding it.
// A holder "fails" when it leaves its guard's scope by an exception. Every later
// taker still gets the lock but sees poisoned() == true, so it can refuse to trust
// whatever the lock protects (the commands answer their own "could not lock" texts).
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace qv {

class PoisonableMutex {
public:
    class Guard {
    public:
        explicit Guard(PoisonableMutex& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()),
              poisoned_(owner.poisoned_.load()) {}
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_)
                owner_->poisoned_.store(true);
        }
        // True when an earlier holder failed while holding the lock.
        bool poisoned() const { return poisoned_; }

    private:
        PoisonableMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
        bool poisoned_;
    };

    Guard lock() { return Guard(*this); }
    bool is_poisoned() const { return poisoned_.load(); }
    // For tests of the refusal paths: marks the lock as left by a failed holder.
    void poison_for_test() { poisoned_.store(true); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
};

// A value behind its own poisonable lock.
template <class T>
class Locked {
public:
    Locked() = default;
    explicit Locked(T initial) : value_(std::move(initial)) {}

    class Access {
    public:
        Access(PoisonableMutex::Guard guard, T& value) : guard_(std::move(guard)), value_(&value) {}
        bool poisoned() const { return guard_.poisoned(); }
        T& operator*() { return *value_; }
        T* operator->() { return value_; }

    private:
        PoisonableMutex::Guard guard_;
        T* value_;
    };

    Access lock() { return Access(mutex_.lock(), value_); }
    PoisonableMutex& mutex() { return mutex_; }

private:
    PoisonableMutex mutex_;
    T value_{};
};

}  // namespace qv
