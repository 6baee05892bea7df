// The locks of the Megalink commands, always taken in this order: the local reset gate, then
// the remembered folder (`MegalinkFolder`), then the folder traffic (`MegalinkTraffic`).
// The gate and the folder refuse a lock left by a failed holder with the poisoned-lock text;
// the traffic holds plain data and is entered anyway (its guard marks it again should the
// new holder fail too). No command holds the gate while a dialog waits for the user.
#pragma once

#include <string_view>

#include "common/result.hpp"
#include "states/app_states.hpp"

namespace qv::megalink {

inline constexpr std::string_view poisoned_lock_text = "poisoned lock: another task failed inside";
inline constexpr std::string_view reset_started_text = "Lokal nullstilling pågår.";

// Takes the reset gate; a poisoned gate answers poisoned_lock_text.
inline Result<PoisonableMutex::Guard> take_reset_gate(LocalResetGate& gate) {
    auto guard = gate.lock.lock();
    if (guard.poisoned()) return error(std::string(poisoned_lock_text));
    return guard;
}

// Takes the reset gate and refuses once a local reset has started.
inline Result<PoisonableMutex::Guard> enter_reset_gate(LocalResetGate& gate) {
    auto guard = take_reset_gate(gate);
    if (guard && gate.reset_started.load()) return error(std::string(reset_started_text));
    return guard;
}

// Takes the remembered folder's lock; a poisoned lock answers poisoned_lock_text.
inline Result<MegalinkFolder::Access> take_folder_lock(MegalinkFolder& folder) {
    auto access = folder.lock();
    if (access.poisoned()) return error(std::string(poisoned_lock_text));
    return access;
}

}  // namespace qv::megalink
