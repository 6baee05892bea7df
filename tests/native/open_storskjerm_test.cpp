// open_storskjerm through the real command table with the recording windows: show then focus,
// a close that only hides the window so it can be shown again, a show that fails (no focus
// tried), and an app without the big-screen window.
#include <gtest/gtest.h>

#include <string>

#include "big_screen/storskjerm_hook.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

TEST(OpenStorskjerm, ShowsAndFocusesTheWindowAndAClosedOneCanBeShownAgain) {
    TestApp app;
    app.big_screen.set_event_hook(make_storskjerm_window_hook(app.big_screen));
    auto opened = app.call("open_storskjerm");
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_TRUE(opened->is_null());
    EXPECT_EQ(app.big_screen.to_json().dump(), R"({"visible":true,"closed":false,"calls":["show","focus"]})");
    EXPECT_EQ(app.big_screen.request_close(), CloseDecision::veto);
    EXPECT_FALSE(app.big_screen.visible());
    ASSERT_TRUE(app.call("open_storskjerm").ok());
    EXPECT_EQ(app.big_screen.to_json().dump(),
              R"({"visible":true,"closed":false,"calls":["show","focus","hide","show","focus"]})");
    EXPECT_TRUE(app.main_window.visible());
}

class RefusingWindow : public RecordingWindow {
public:
    using RecordingWindow::RecordingWindow;
    Status show() override { return error("Vinduet kan ikke vises."); }
    Status focus() override {
        focus_tried = true;
        return {};
    }
    bool focus_tried = false;
};

class AppWithBigScreen : public TestApp {
public:
    explicit AppWithBigScreen(WindowHandle* big_screen_window) : big_screen_window_(big_screen_window) {}
    WindowHandle* window(std::string_view label) override {
        if (label == "storskjerm") return big_screen_window_;
        return TestApp::window(label);
    }

private:
    WindowHandle* big_screen_window_;
};

TEST(OpenStorskjerm, AMissingWindowOrAFailedShowIsAnswered) {
    AppWithBigScreen without(nullptr);
    auto missing = without.call("open_storskjerm");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Storskjermvinduet ble ikke initialisert.");

    RefusingWindow refusing("storskjerm", false);
    AppWithBigScreen with_refusing(&refusing);
    auto refused = with_refusing.call("open_storskjerm");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Vinduet kan ikke vises.");
    EXPECT_FALSE(refusing.focus_tried);
}

}  // namespace
}  // namespace qv::testing
