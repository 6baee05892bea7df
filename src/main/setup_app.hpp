// setup_app: runs once on the main thread after both windows exist. It creates the data
// folder, brings up the database, registers DatabasePath and LocalResetGate and attaches the
// close hooks of both windows. A failure ends start-up.
#pragma once

#include "common/result.hpp"

namespace qv {

class AppHandle;

Status setup_app(AppHandle& app);

}  // namespace qv
