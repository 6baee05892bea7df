/*
 * Takes the gate's lock first and reads the reset flag while holding it; a refusal releases the
 * lock on return.
 */
#include "local_store/writer_gate.hpp"

namespace qv {

Result<PoisonableMutex::Guard> enter_local_writer(LocalResetGate& gate) {
    auto guard = gate.lock.lock();
    if (guard.poisoned()) return error(gate_poisoned_text);
    if (gate.reset_started.load()) return error(ErrorKind::busy, std::string(reset_in_progress_text));
    return guard;
}

}  // namespace qv
