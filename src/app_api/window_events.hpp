// Window events as the hooks of the two windows receive them.
#pragma once

#include <functional>

namespace qv {

enum class WindowEvent { close_requested, destroyed, other };
enum class CloseDecision { allow, veto };

using WindowEventHook = std::function<CloseDecision(WindowEvent)>;

}  // namespace qv
