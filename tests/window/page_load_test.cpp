// The application page in the real WebKitGTK windows: the shell's frame is built, the version
// label and the version log are filled over the program's own scheme, the network state is
// evaluated, and an appearance choice in one window reaches the other through web storage.
#include <gtest/gtest.h>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

// One shell with both windows serves the whole suite, so what a test changes in a page or in web
// storage is still there for the next one. A test that alters the theme or adds elements therefore
// puts things back before it ends.
class PageInWindows : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. Both pages are waited for here, so the tests
    // can query the document straight away.
    static void SetUpTestSuite() {
        fixture_ = new ShellFixture();
        for (auto label : {"main", "storskjerm"}) wait_for_page(fixture_->view(label));
    }
    static ShellFixture& fx() { return *fixture_; }
    // Runs the script in the named window and parses its JSON answer. A failed script is recorded
    // without ending the test, since gtest's ASSERT macros cannot be used in a function that
    // returns a value. The caller then gets a null Json, whose lookups by key give null, so its
    // expectations fail too.
    static Json page(std::string_view label, const std::string& body) {
        auto answer = run_page_script(fx().view(label), body);
        if (!answer.ok()) {
            ADD_FAILURE() << label << ": " << answer.error();
            return Json();
        }
        return Json::parse(*answer);
    }
    static ShellFixture* fixture_;
};
ShellFixture* PageInWindows::fixture_ = nullptr;

TEST_F(PageInWindows, TheFrameIsBuiltInBothWindows) {
    for (auto label : {"main", "storskjerm"}) {
        SCOPED_TRACE(label);
        // Views are filtered by computed display, so one hidden through a stylesheet does not
        // count as shown. A missing menu entry becomes null and keeps its place, so a mismatch
        // shows which entry is gone.
        auto frame = page(label, R"JS(
            return {
              views: [...document.querySelectorAll('main > .view')]
                .filter((view) => getComputedStyle(view).display !== 'none').map((view) => view.id),
              menu: ['appearance', 'resultList', 'eventConfig', 'people', 'clubs', 'account']
                .map((id) => document.querySelector(`.settings-menu [data-setting="${id}"]`)?.textContent ?? null),
              theme: document.documentElement.getAttribute('data-theme'),
              help: document.documentElement.getAttribute('data-hover-help'),
              bubble: document.getElementById('desktop-hover-help')?.getAttribute('role') ?? null,
            };)JS");
        EXPECT_EQ(frame["views"], Json::array({"start"}));
        EXPECT_EQ(frame["menu"], Json::array({"Utseende", "Visning storskjerm", "Stevnekonfigurasjon", "Lokale utøvere",
                                              "Klubber", "Konto"}));
        EXPECT_EQ(frame["theme"], "light");
        EXPECT_EQ(frame["help"], "enabled");
        EXPECT_EQ(frame["bubble"], "tooltip");
    }
}

TEST_F(PageInWindows, VersionLabelAndVersionLogAreFilled) {
    // The log is filled asynchronously, so the script polls up to 100 times at 50 ms, about 5
    // seconds. If it stays empty, the answer is still returned, with a null heading and 0 days.
    auto shown = page("main", R"JS(
        for (let i = 0; i < 100 && document.querySelectorAll('#dailyVersionLog > section').length === 0; i++) {
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return {
          label: document.getElementById('appVersion').textContent,
          newest: document.querySelector('#dailyVersionLog > section h2')?.textContent ?? null,
          days: document.querySelectorAll('#dailyVersionLog > section').length,
        };)JS");
    EXPECT_EQ(shown["label"], "v0.229");
    EXPECT_EQ(shown["newest"], "11.12.2026 · v0.229.0");
    EXPECT_EQ(shown["days"], 7);
}

TEST_F(PageInWindows, TheNetworkStateIsEvaluatedAfterLoad) {
    // Waits up to 140 times 50 ms, 7 seconds, for the check to finish. Whether the outcome is
    // online or offline does not matter; it just has to leave the checking state.
    auto notice = page("main", R"JS(
        const notice = document.querySelector('#registration .connection-status');
        for (let i = 0; i < 140 && notice.classList.contains('checking'); i++) {
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return { checking: notice.classList.contains('checking'),
                 tileLeftChecking: document.getElementById('startNetworkStatus').textContent !== 'Kontrollerer …' };)JS");
    EXPECT_EQ(notice["checking"], false);
    EXPECT_EQ(notice["tileLeftChecking"], true);
}

TEST_F(PageInWindows, AThemeChosenInOneWindowReachesTheOther) {
    // Setting checked from a script fires no event, so the change event is dispatched by hand.
    page("main", R"JS(
        const radio = document.querySelector('input[name="appearance-theme"][value="dark"]');
        radio.checked = true;
        radio.dispatchEvent(new Event('change', { bubbles: true }));
        return null;)JS");
    // Storage events reach the other window asynchronously, hence the polling.
    auto followed = page("storskjerm", R"JS(
        for (let i = 0; i < 100 && document.documentElement.getAttribute('data-theme') !== 'dark'; i++) {
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return document.documentElement.getAttribute('data-theme');)JS");
    EXPECT_EQ(followed, "dark");
    // Puts the light theme back, which the frame test expects. A failed check above does not stop
    // the test, so this still runs.
    page("main", R"JS(
        const radio = document.querySelector('input[name="appearance-theme"][value="light"]');
        radio.checked = true;
        radio.dispatchEvent(new Event('change', { bubbles: true }));
        return null;)JS");
}

TEST_F(PageInWindows, HoverHelpOpensAndPlacesItsBubbleInWebKit) {
    // The pause of 450 ms gives the bubble time to open. Where the popover API is missing, the
    // hidden property tells whether it is open. Escape and the removal of the button leave the
    // shared page as it was.
    auto shown = page("main", R"JS(
        const target = document.createElement('button');
        target.textContent = 'Hjelp';
        target.setAttribute('data-help-text', 'Forklaring');
        target.style.cssText = 'position:fixed;left:300px;top:200px;width:100px;height:30px;z-index:5000';
        document.body.append(target);
        target.dispatchEvent(new PointerEvent('pointerover', { pointerType: 'mouse', bubbles: true, composed: true }));
        await new Promise((resolve) => setTimeout(resolve, 450));
        const bubble = document.getElementById('desktop-hover-help');
        const open = typeof bubble.showPopover === 'function' ? bubble.matches(':popover-open') : !bubble.hidden;
        const result = { open, text: bubble.textContent, top: Math.round(bubble.getBoundingClientRect().top),
                         maxWidth: getComputedStyle(bubble).maxWidth !== 'none' };
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
        target.remove();
        return result;)JS");
    EXPECT_EQ(shown["open"], true);
    EXPECT_EQ(shown["text"], "Forklaring");
    // The button starts at 200 and is 30 high, so it ends at 230; the bubble sits 6 px below it.
    EXPECT_EQ(shown["top"], 236);
    EXPECT_EQ(shown["maxWidth"], true);
}
