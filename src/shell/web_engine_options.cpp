#include "shell/web_engine_options.hpp"

#include <cstdlib>

namespace qv {

void choose_web_engine_options() {
    // JavaScriptCore takes its options from variables named JSC_<option>.
    setenv("JSC_useGenerationalGC", "0", 0);
    // The web processes paint the pages' layers with Skia on the processor and composite them
    // as before.
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace qv
