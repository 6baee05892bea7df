// run_app: the program's entry. Registers the four empty states, builds the windows and
// hands the main thread to the window event loop; answers the exit code.
#pragma once

namespace qv {

int run_app();

}  // namespace qv
