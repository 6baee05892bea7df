/*
 * Puts four default-constructed states into the registry; a second call would replace them.
 */
#include "states/app_states.hpp"

namespace qv {

void register_empty_states(StateRegistry& registry) {
    registry.manage<SavedBackupUpload>();
    registry.manage<MegalinkFolder>();
    registry.manage<MegalinkTraffic>();
    registry.manage<PendingAppUpdate>();
}

}  // namespace qv
