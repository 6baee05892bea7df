// The result list in the real program: a 25 m standard-pistol competition of ten athletes is
// set up in the page, each athlete's result is entered on the score card opened from the
// registration and finalized there, and a second start over the same HOME (web storage emptied) shows them ranked
// under "Resultatliste", the club profile heading the list. When QUORVALINDE_SCREENSHOT_DIR
// names a folder, the list is photographed in both themes at 1440 and 1024 pixels wide, and
// the shot editor is photographed on a series grid of the result view.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Runs in the page as one async step. It waits for the state and the pending database write before
// adding data. An athlete's points are spread so that they add up again: every input gets the
// whole quotient and the first ones get one more until the remainder is used. With 12 inputs, 541
// would be 46 on the first and 45 on the rest. Zero points means DNF instead. The club profile is
// changed in memory only, so it is persisted before the web storage is cleared, leaving the second
// start to depend on what was written outside it.
constexpr const char* finalize_ten = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    eventDatabase.push({ id: '4101', internalName: 'Vårpokalen', externalName: 'Vårpokalen', organizer: 'Moss pistolklubb',
      date: '18.04.2026', time: '10:00', place: 'Mossebanen', responsible: 'Hege Lunde', active: true,
      courseTemplate: 'standardpistol' });
    persistEvents();
    updateEventPresentation();
    const athletes = [['Kari Hansen', 'Moss PK', 541], ['Ola Nordmann', 'Oslo PK', 556], ['Åse Lien', 'Moss PK', 530],
      ['Per Dahl', 'Sarpsborg PK', 556], ['Lise Berg', 'Fredrikstad PK', 512], ['Jon Vik', 'Moss PK', 498],
      ['Eva Strand', 'Oslo PK', 563], ['Tor Ås', 'Halden PK', 0], ['Mari Holm', 'Moss PK', 524], ['Nils Bakke', 'Oslo PK', 547]];
    athletes.forEach(([name, club], index) => registrationDatabase.push({ registrationId: `w-${index + 1}`, eventId: '4101',
      name, id: String(7000 + index), club, exercise: 'Standardpistol', event: 'Vårpokalen' }));
    persistRegistrations();
    renderActiveRegistrations();
    await quorvalindePersistSqliteState({ throwOnError: true });

    // Each result entered on the score card opened from its registration and finalized there.
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    for (const [index, [, , points]] of athletes.entries()) {
      document.querySelector('nav [data-view="registration"]').click();
      ensureActiveRegistrations().querySelector(`button[data-registration-id="w-${index + 1}"]`).click();
      await frame();
      const inputs = [...document.querySelectorAll('#rounds input[data-metric="points"]')];
      if (points) {
        inputs.forEach((input, hold) => {
          input.value = String(Math.floor(points / inputs.length) + (hold < points % inputs.length ? 1 : 0));
          input.dispatchEvent(new Event('input', { bubbles: true }));
        });
      } else {
        [...document.querySelectorAll('#results button')].find((button) => button.textContent === 'DNF').click();
      }
      document.getElementById('finish').click();
      for (let turn = 0; turn < 300 && !document.getElementById('registration').classList.contains('active'); turn += 1) {
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      await new Promise((resolve) => setTimeout(resolve, 0));
      await sqliteWrite;
    }
    Object.assign(clubProfile, { name: 'Moss pistolklubb', address: 'Skytterveien 4, 1533 Moss', email: 'post@mosspk.no' });
    await quorvalindePersistSqliteState({ throwOnError: true });
    await new Promise((resolve) => setTimeout(resolve, 20));
    await sqliteWrite;
    localStorage.clear();
    return { results: finalizedResults.length, registrations: registrationDatabase.length,
      message: document.getElementById('resultMessage') ? document.getElementById('resultMessage').textContent : '',
      load: sqliteLoadState };)JS";

// Turns each row of the board into one text such as "1 | Eva Strand | 563", from the first cell,
// the name cell and the last cell. Only the first child node of the name cell is read, so further
// content in that cell does not enter the comparison. The last cell is found by counting, which
// keeps the script independent of how many columns lie between.
constexpr const char* read_list = R"JS(
    await window.quorvalindeStateReady;
    document.querySelector('nav [data-view="display"]').click();
    const rows = [...document.querySelectorAll('#resultBoard tbody tr')].map((row) => [row.cells[0].textContent,
      row.cells[1].firstChild.textContent, row.cells[row.cells.length - 1].textContent].join(' | '));
    return { title: document.querySelector('#resultBoard .exercise-section h3').textContent, rows,
      club: document.getElementById('displayOrganizerName').textContent,
      counts: [document.getElementById('participantCount').textContent, document.getElementById('startedCount').textContent] };)JS";

// Two nested frame callbacks are needed because the first one runs before its frame is painted; by
// the second, the changes made earlier have been through a frame. It is a complete statement using
// await, so it can be spliced between others in a page script but needs an async body.
constexpr const char* next_frame = "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));";

// Resizes the window of view to width and waits until the page sees it.
bool resize_to(WebKitWebView* view, int width) {
    // The view is only a child widget, so the size has to be set on the window that holds it.
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    // This only asks for the size; the window system applies it later, which is why the width is
    // polled below. The height stays at 940 for both widths.
    gtk_window_resize(window, width, 940);
    // A script that fails counts as "not yet" and is tried again. The match is exact, so the view
    // must span the full width of the window.
    return pump_until([&] {
        auto seen = run_page_script(view, "return window.innerWidth;");
        return seen.ok() && Json::parse(*seen).get<int>() == width;
    });
}

}  // namespace

// Two shells run one after the other over one HOME. The home is declared first and therefore
// outlives both, while the inner block destroys the first shell before the second is built, so the
// list can only come from what was stored.
TEST(ResultListWindow, TenFinalizedResultsAreRankedInTheResultListAfterARestart) {
    TempHome home;
    {
        // Held by pointer and scoped to this block, so that leaving it ends the first start. Both
        // of its views must be ready before the script runs.
        auto first = std::make_unique<ShellStart>(home);
        ASSERT_TRUE(wait_for_page(first->view("main")));
        ASSERT_TRUE(wait_for_page(first->view("storskjerm")));
        auto made = run_page_script(first->view("main"), finalize_ten);
        ASSERT_TRUE(made.ok()) << made.error();
        auto result = Json::parse(*made);
        // All ten count, the DNF athlete included: a finalized card without points is still a
        // result.
        EXPECT_EQ(result["results"], 10) << result.dump();
        EXPECT_EQ(result["registrations"], 0) << "a finalized result takes its registration out";
        EXPECT_EQ(result["load"], "loaded");
        // An assertion rather than an expectation, because the second start would have nothing
        // dependable to read if the writes had not finished well.
        ASSERT_TRUE(first->finish_writes().ok());
    }

    ShellStart second(home);
    auto* view = second.view("main");
    ASSERT_TRUE(wait_for_page(view));
    auto seen = run_page_script(view, read_list);
    ASSERT_TRUE(seen.ok()) << seen.error();
    auto list = Json::parse(*seen);
    EXPECT_EQ(list["title"], "Standardpistol");
    // Equal points on a points course go by name; the DNF comes last without a place.
    EXPECT_EQ(list["rows"], Json::array({
        "1 | Eva Strand | 563", "2 | Ola Nordmann | 556", "3 | Per Dahl | 556", "4 | Nils Bakke | 547", "5 | Kari Hansen | 541",
        "6 | Åse Lien | 530", "7 | Mari Holm | 524", "8 | Lise Berg | 512", "9 | Jon Vik | 498", "— | Tor Ås | DNF",
    })) << list.dump();
    EXPECT_EQ(list["club"], "Moss pistolklubb");
    // Participants and started are both 10, so the athlete with DNF is counted as started too. The
    // page gives them as text, hence the quotes.
    EXPECT_EQ(list["counts"], Json::array({"10", "10"}));

    // Everything from here on serves the pictures only; without a folder the test ends with the
    // checks above.
    if (auto folder = requested_screenshot_folder()) {
        for (int width : {1440, 1024}) {
            // Stops the test when the width is not reached, since the file names below state the
            // width.
            ASSERT_TRUE(resize_to(view, width));
            for (auto theme : {"light", "dark"}) {
                // The theme is switched by an attribute on the root element, then the list is
                // shown again from its top and two frames pass before the picture. The closing
                // return gives the script a value.
                std::string prepare = std::string("document.documentElement.setAttribute('data-theme', '") + theme + "');"
                    + "document.querySelector('nav [data-view=\"display\"]').click(); window.scrollTo(0, 0);" + next_frame
                    + "return 1;";
                ASSERT_TRUE(run_page_script(view, prepare).ok());
                // Gives names such as result-list-1440-light.png. A failed picture is reported,
                // but the remaining ones are still taken.
                EXPECT_TRUE(save_page_snapshot(view, *folder / ("result-list-" + std::to_string(width) + "-" + theme + ".png")));
            }
        }
        // The loop above leaves the window at 1024, so the wide layout is restored for the editor.
        ASSERT_TRUE(resize_to(view, 1440));
        // The shot editor on the score card of a finalized result, opened from the result list's data.
        std::string editor = std::string("document.querySelector('nav [data-view=\"results\"]').click();")
            + "loadFinalizedResult(finalizedResults.findIndex((result) => result.name === 'Kari Hansen'));"
            + "stevneShotCorrections.refresh();"
            + "const trigger = document.querySelector('#rounds .shot-correction-trigger');"
            + "if (!trigger) throw new Error('the card offers no shot correction');"
            + "trigger.click();"
            + "document.getElementById('shotCorrectionEditor').scrollIntoView({ block: 'center' });" + next_frame + "return 1;";
        // Light has to come first: that round opens the editor, and the dark round photographs the
        // same open editor.
        for (auto theme : {"light", "dark"}) {
            std::string themed = std::string("document.documentElement.setAttribute('data-theme', '") + theme + "');";
            // In the dark round only the theme attribute changes and a frame is awaited; running
            // the editor steps again would reload the result and click the trigger a second time.
            // A missing trigger throws in the page and so fails this assertion.
            ASSERT_TRUE(run_page_script(view, themed + (std::string(theme) == "light" ? editor : std::string(next_frame) + "return 1;")).ok());
            EXPECT_TRUE(save_page_snapshot(view, *folder / (std::string("shot-editor-") + theme + ".png")));
        }
    }
}
