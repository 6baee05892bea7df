// Stevnekonfigurasjon in the real program: the GTK shell with its WebKitGTK page is started over
// a temporary HOME, the Mini-Mag profile is unlocked, filled in and saved through the panel's
// own controls, and a second start over the same HOME (web storage emptied) shows the saved
// values and status again. When QUORVALINDE_SCREENSHOT_DIR names a folder, the panel is
// photographed there in the light and the dark theme.
#include <gtest/gtest.h>
#include <cairo.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Run in both starts, since it brings the page from any view to the Mini-Mag tab. It waits for the
// page's state and its pending database write first, so the status it reads is not that of a
// half-loaded page.
constexpr const char* open_mini_mag = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    document.querySelector('nav [data-view="settings"]').click();
    document.querySelector('[data-setting="eventConfig"]').click();
    document.getElementById('courseTab-mini-mag').click();
    const panel = document.getElementById('courseProfile-mini-mag');
    return { shown: !panel.hidden, status: panel.querySelector('[role="status"]').textContent };)JS";

// Fills every input of the profile through input events, as typing does, and saves.
constexpr const char* edit_and_save = R"JS(
    const panel = document.getElementById('courseProfile-mini-mag');
    const button = (text) => [...panel.querySelectorAll('button')].find((b) => b.textContent === text);
    button('Endre konfigurasjon').click();
    const inputs = [...panel.querySelectorAll('.course-table input')];
    inputs.forEach((input, index) => {
      input.value = String(index % 5 + 1);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    button('Lagre konfigurasjon').click();
    const status = panel.querySelector('[role="status"]');
    for (let round = 0; round < 200 && !status.textContent.includes('er lagret'); round += 1) {
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    await sqliteWrite;
    const summary = panel.querySelector('.course-table-summary').textContent;
    localStorage.removeItem('quorvalinde-course-config-v1');
    return { status: status.textContent, summary, load: sqliteLoadState };)JS";

// Expects open_mini_mag to have run before it, as it does no navigation. It never presses the edit
// button, so the inputs are seen in the state the page itself gave them. The values are joined in
// document order, the same order in which edit_and_save fills them.
constexpr const char* read_profile = R"JS(
    await window.quorvalindeStateReady;
    const panel = document.getElementById('courseProfile-mini-mag');
    const inputs = [...panel.querySelectorAll('.course-table input')];
    return { values: inputs.map((input) => input.value).join(','), locked: inputs.every((input) => input.disabled),
             status: panel.querySelector('[role="status"]').textContent,
             summary: panel.querySelector('.course-table-summary').textContent };)JS";

}  // namespace

TEST(CourseProfileRestart, AProfileSavedInThePanelIsThereAfterARestart) {
    // Shared by both starts and declared first, so it is destroyed after the shells that use it.
    TempHome home;
    {
        auto first = std::make_unique<ShellStart>(home);
        ASSERT_TRUE(wait_for_page(first->view("main")));
        // The big screen's page is waited for too, so both windows have loaded before the panel is
        // driven.
        ASSERT_TRUE(wait_for_page(first->view("storskjerm")));
        auto opened = run_page_script(first->view("main"), open_mini_mag);
        ASSERT_TRUE(opened.ok()) << opened.error();
        auto shown = Json::parse(*opened);
        EXPECT_EQ(shown["shown"], true);
        // A fresh home has no stored profile, which makes this the starting point: values found
        // after the restart can only stem from the save below.
        EXPECT_EQ(shown["status"], "Ingen verdier lagret. Trykk Endre konfigurasjon for å fylle inn løypen.");
        auto saved = run_page_script(first->view("main"), edit_and_save);
        ASSERT_TRUE(saved.ok()) << saved.error();
        auto result = Json::parse(*saved);
        // The script polls for this text up to 200 times at 25 ms, about 5 seconds. If the save
        // never reports, the old status is returned and the comparison fails here.
        EXPECT_EQ(result["status"], "Konfigurasjonen for Mini-Mag er lagret. Feltene er låst igjen.");
        EXPECT_EQ(result["summary"], "Maks poengsum: 30   Maks soner: 15");
        EXPECT_EQ(result["load"], "loaded");
        // The script has awaited the page's own write, but the shell's writes must also be done
        // before the block destroys it, or the next start could read an older state.
        ASSERT_TRUE(first->finish_writes().ok());
    }

    ShellStart second(home);
    ASSERT_TRUE(wait_for_page(second.view("main")));
    // Needed before read_profile, which does not open the panel. Only its success is checked here,
    // as the status is compared further down.
    auto opened = run_page_script(second.view("main"), open_mini_mag);
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto seen = run_page_script(second.view("main"), read_profile);
    ASSERT_TRUE(seen.ok()) << seen.error();
    auto profile = Json::parse(*seen);
    // Input number index got index % 5 + 1: index 0 gives 1, index 4 gives 5, index 5 starts again
    // at 1 and index 14 gives 5. The string also fixes the number of inputs at 15. The local
    // storage entry was removed after saving, so the values cannot come from there.
    EXPECT_EQ(profile["values"], "1,2,3,4,5,1,2,3,4,5,1,2,3,4,5");
    // The script's every() is true for an empty list too; the 15 values checked above rule that
    // case out.
    EXPECT_EQ(profile["locked"], true);
    EXPECT_EQ(profile["status"], "Lagret konfigurasjon. Trykk Endre konfigurasjon for å redigere.");
    // The same totals as right after saving, so the summary agrees with the restored values and
    // not just with typed ones.
    EXPECT_EQ(profile["summary"], "Maks poengsum: 30   Maks soner: 15");

    // Without a requested folder the test ends here, and the checks above do not depend on the
    // pictures.
    if (auto folder = requested_screenshot_folder()) {
        // A selection of theme and tab pairs, not every combination. The theme and tab form the
        // file name, as in course-config-mini-mag-light.png, so a pair listed twice would
        // overwrite its own picture.
        for (auto [theme, tab] : {std::pair{"light", "norgesfelt"}, std::pair{"dark", "norgesfelt"},
                                  std::pair{"light", "mini-mag"}, std::pair{"dark", "field"}, std::pair{"light", "hurtig"},
                                  std::pair{"dark", "custom"}}) {
            // The theme is set directly as an attribute on the document, without going through the
            // appearance control. The leading std::string makes the following + join text instead
            // of adding pointers. Waiting two animation frames lets the new theme and tab be drawn
            // before the snapshot.
            std::string script = std::string("document.documentElement.setAttribute('data-theme', '") + theme + "');"
                + "document.getElementById('courseTab-" + tab + "').click(); window.scrollTo(0, 0);"
                + "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return 1;";
            ASSERT_TRUE(run_page_script(second.view("main"), script).ok());
            // A picture that cannot be saved is reported but the loop goes on, whereas a failing
            // script ends the test, since the page would then show the wrong thing.
            EXPECT_TRUE(save_page_snapshot(second.view("main"), *folder / (std::string("course-config-") + tab + "-" + theme + ".png")));
        }
        // The type row and the result source of the "Opprett stevne" panel.
        for (auto theme : {"light", "dark"}) {
            // The page is still in the settings view from the loop above, so the script first
            // moves to the events view and its create panel, then picks the field template to give
            // both pictures the same content.
            std::string script = std::string("document.documentElement.setAttribute('data-theme', '") + theme + "');"
                + "document.querySelector('nav [data-view=\"events\"]').click();"
                + "document.querySelector('.events-menu [data-event-panel=\"createEvent\"]').click();"
                + "stevneSelectEventTemplate('field'); window.scrollTo(0, 0);"
                + "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return 1;";
            ASSERT_TRUE(run_page_script(second.view("main"), script).ok());
            EXPECT_TRUE(save_page_snapshot(second.view("main"), *folder / (std::string("event-type-row-") + theme + ".png")));
        }
    }
}
