// The six process-wide states and the registry that holds them by type.
// SavedBackupUpload, MegalinkFolder, MegalinkTraffic and PendingAppUpdate are registered
// empty before the application is built; DatabasePath and LocalResetGate by the setup
// hook. Every state lives until the process ends.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "states/poisonable_mutex.hpp"

namespace qv {

// Bytes of the last exported backup file, when it was small enough to keep.
struct SavedBackupUpload : Locked<std::optional<std::vector<std::uint8_t>>> {};

// The exchange folder chosen while remembering is off.
struct MegalinkFolder : Locked<std::optional<std::filesystem::path>> {};

enum class MegalinkDirection { read, write };
struct MegalinkTrafficEntry {
    std::filesystem::path folder;
    std::string exchange_id;
    std::chrono::steady_clock::time_point at;  // when the transfer ended
    MegalinkDirection direction = MegalinkDirection::read;
};
// Files read and written in the exchange folder lately, oldest first. The clocks it reads are
// its own, so tests can move time on; they are set before the first command runs.
struct MegalinkTraffic : Locked<std::deque<MegalinkTrafficEntry>> {
    std::function<std::chrono::steady_clock::time_point()> monotonic_now = [] { return std::chrono::steady_clock::now(); };
    std::function<std::chrono::system_clock::time_point()> wall_now = [] { return std::chrono::system_clock::now(); };
};

struct PendingInstaller {
    std::filesystem::path path;
    std::uint64_t size_bytes = 0;
    std::string sha256_hex;
};
// The verified installer waiting to be started.
struct PendingAppUpdate : Locked<std::optional<PendingInstaller>> {};

// Full path of quorvalinde.db; fixed for the life of the process, read without a lock.
struct DatabasePath {
    std::filesystem::path path;
};

// Serialises the writers of the local database and fences them off once a reset started.
struct LocalResetGate {
    PoisonableMutex lock;
    std::atomic<bool> reset_started{false};
};

// Process-wide states looked up by their type. Registration happens on the main thread
// during start-up; look-ups may come from any thread afterwards.
class StateRegistry {
public:
    template <class T, class... Args>
    T& manage(Args&&... args) {
        std::lock_guard<std::mutex> hold(mutex_);
        auto holder = std::make_shared<T>(std::forward<Args>(args)...);
        T& ref = *holder;
        states_[std::type_index(typeid(T))] = std::shared_ptr<void>(holder, holder.get());
        return ref;
    }

    template <class T>
    T* try_get() const {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    template <class T>
    T& get() const {
        T* found = try_get<T>();
        if (!found) throw std::logic_error(std::string("state not registered: ") + typeid(T).name());
        return *found;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

// The four states that start empty, in their registration order.
void register_empty_states(StateRegistry& registry);

}  // namespace qv
