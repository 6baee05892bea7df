// The window tests' screenshots for a person to look at: taken only when QUORVALINDE_SCREENSHOT_DIR
// names a folder, and a test fails when one could not be written.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "shell_harness.hpp"

namespace qv::testing {

inline void save_requested_snapshot(WebKitWebView* view, const std::string& name) {
    const auto folder = requested_screenshot_folder();
    if (!folder) return;
    const auto file = *folder / (name + ".png");
    EXPECT_TRUE(save_page_snapshot(view, file)) << file;
}

}  // namespace qv::testing
