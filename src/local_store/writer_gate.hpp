// Entry of the database writers through the LocalResetGate: the lock is taken (waiting for
// any other holder) and kept by the returned guard for the whole write. A gate left by a
// failed holder, or one whose reset flag is set, refuses with the store's texts.
#pragma once

#include "common/result.hpp"
#include "states/app_states.hpp"

namespace qv {

inline constexpr const char* gate_poisoned_text = "Kunne ikke låse lokal database.";
inline constexpr const char* reset_in_progress_text = "Lokal nullstilling pågår.";

Result<PoisonableMutex::Guard> enter_local_writer(LocalResetGate& gate);

}  // namespace qv
