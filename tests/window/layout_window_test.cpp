// The views at 1024 px in the real program, both themes: a long club name in "Resultatliste"
// stays clear of the row menu, "Stevnekonfigurasjon" fits the window, and the start groups'
// date field reads as a Norwegian date. When QUORVALINDE_SCREENSHOT_DIR names a folder, the
// result list, the settings, the start groups and the seat dialog are photographed.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <tuple>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Seeds one registration and one result for event 810, both with the long club name. The start
// group lies in 2027 while the event is dated 14.03.2026, so a date field filled from the wrong
// one of the two would show.
constexpr const char* set_up = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    const club = 'Nordre Aker og Omegn Pistol- og Skytterlag for Veteraner';
    eventDatabase.push({ id: '810', externalName: 'Hurtigpistol', courseTemplate: 'hurtig', active: true, type: 'field',
      organizer: 'Bjørke pistolklubb', date: '14.03.2026', place: 'Bjørkebanen', responsible: 'Siri Hagen', startGroupsEnabled: true,
      startGroups: [{ number: 1, start: '2027-02-01T10:00', capacity: 4 }] });
    registrationDatabase.push({ registrationId: 'r1', eventId: '810', name: 'Kari Nordmann', id: '91', club, exercise: 'Fin',
      event: 'Hurtigpistol' });
    finalizedResults.push({ eventId: '810', event: 'Hurtigpistol', exercise: 'Fin', name: 'Øyvind Lie', club, id: '', points: 95,
      zones: 0, status: '', values: { points: ['50', '45'] } });
    persistEvents();
    persistRegistrations();
    persistFinalizedResults();
    updateEventPresentation();
    await quorvalindePersistSqliteState({ throwOnError: true });
    return 1;)JS";

// Contains an await, so it can be pasted only into scripts that run as async code. The second
// frame callback runs after the first frame has been drawn.
constexpr const char* next_frame = "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));";

// Answers where the club name's lines stand against the row menu and the page's width.
constexpr const char* measure_results = R"JS(
    document.querySelector('nav [data-view="display"]').click();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const row = document.querySelector('#resultBoard .results-table tbody tr');
    const club = row.querySelector('.club');
    const menu = row.querySelector('.result-edit-trigger').getBoundingClientRect();
    const text = document.createRange();
    text.selectNodeContents(club);
    const cell = club.getBoundingClientRect();
    const clear = [...text.getClientRects()].every((line) => line.right <= cell.right + 0.5
      && (line.right <= menu.left + 0.5 || line.left >= menu.right - 0.5 || line.bottom <= menu.top + 0.5 || line.top >= menu.bottom - 0.5));
    window.scrollTo(0, 0);
    return { clear, width: document.documentElement.scrollWidth };)JS";

// Gives two measures, because the page's scroll width grows when something sticks out to the
// right, while the layout's own right edge shows whether the settings themselves fit.
constexpr const char* measure_settings = R"JS(
    document.querySelector('nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="eventConfig"]').click();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return { width: document.documentElement.scrollWidth,
             right: document.querySelector('#settings .settings-layout').getBoundingClientRect().right };)JS";

constexpr const char* show_start_groups = R"JS(
    document.querySelector('nav [data-view="events"]').click();
    document.querySelector('.events-menu [data-event-panel="startGroups"]').click();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const date = document.getElementById('startGroupDate');
    return { value: date.value, lang: date.closest('[lang]').lang };)JS";

// The window system applies a new size later, so the request alone proves nothing. The page is
// asked for its inner width until it equals the wanted one, and a script that fails counts as not
// there yet.
bool resize_to(WebKitWebView* view, int width) {
    // The web view sits inside the window, and it is the window that takes a size.
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    gtk_window_resize(window, width, 768);
    return pump_until([&] {
        auto seen = run_page_script(view, "return window.innerWidth;");
        return seen.ok() && Json::parse(*seen).get<int>() == width;
    });
}

// The main page loaded, script run on it, and the window 1024 pixels wide.
void prepare_at_1024_pixels(WebKitWebView* view, const std::string& script) {
    // A failed assertion leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The function returns nothing because the macros
    // require it.
    ASSERT_TRUE(wait_for_page(view));
    auto made = run_page_script(view, script);
    ASSERT_TRUE(made.ok()) << made.error();
    // The tests compare page widths with exactly 1024, so a window of another width must end the
    // test here.
    ASSERT_TRUE(resize_to(view, 1024));
}

// The page shown in theme ("light" or "dark").
bool show_theme(WebKitWebView* view, const std::string& theme) {
    // Changes the attribute without waiting for a frame; the measuring scripts that follow wait
    // for theirs after opening a view.
    return run_page_script(view, "document.documentElement.setAttribute('data-theme', '" + theme + "'); return 1;").ok();
}

}  // namespace

TEST(LayoutWindow, TheViewsFitAThousandTwentyFourPixelWindowInBothThemes) {
    TempHome home;
    // Created after the home folder and so destroyed before it. One program serves both themes,
    // and the seeded data stays in place between the rounds.
    ShellStart start(home);
    auto* view = start.view("main");
    ASSERT_NO_FATAL_FAILURE(prepare_at_1024_pixels(view, set_up));
    const auto folder = requested_screenshot_folder();
    for (std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        ASSERT_TRUE(show_theme(view, theme));

        // A line of the club name is clear when it ends inside its cell and lies wholly to one
        // side of the menu: left, right, above or below. Half a pixel is tolerated, so with a menu
        // starting at 980 a line ending at 980.3 passes.
        auto results = run_page_script(view, measure_results);
        ASSERT_TRUE(results.ok()) << results.error();
        // The object is compared as a whole. A scroll width above 1024 would mean that the page
        // can be scrolled sideways.
        EXPECT_EQ(Json::parse(*results), Json({{"clear", true}, {"width", 1024}}));
        if (folder) {
            EXPECT_TRUE(save_page_snapshot(view, *folder / ("layout-resultatliste-" + theme + ".png")));
        }

        auto settings = run_page_script(view, measure_settings);
        ASSERT_TRUE(settings.ok()) << settings.error();
        const Json measured = Json::parse(*settings);
        EXPECT_EQ(measured["width"], 1024) << measured.dump();
        // Read as a floating-point number, since element edges can fall between whole pixels.
        EXPECT_LE(measured["right"].get<double>(), 1024.0) << measured.dump();
        if (folder) {
            EXPECT_TRUE(save_page_snapshot(view, *folder / ("layout-stevnekonfigurasjon-" + theme + ".png")));
        }

        auto groups = run_page_script(view, show_start_groups);
        ASSERT_TRUE(groups.ok()) << groups.error();
        // The expected value is the event's own date, 14.03.2026, in year-month-day order, and not
        // the start group's 2027-02-01.
        EXPECT_EQ(Json::parse(*groups)["value"], "2026-03-14");
        if (folder) {
            EXPECT_TRUE(save_page_snapshot(view, *folder / ("layout-startlag-" + theme + ".png")));
            // The dialog is opened for the first registration, the one seeded as r1. The frame
            // wait is pasted after the call so the dialog is drawn before the picture.
            ASSERT_TRUE(run_page_script(view, std::string("document.querySelector('nav [data-view=\"registration\"]').click();"
                                                          "stevneStartGroups.openAssignment(registrationDatabase[0]);") +
                                                  next_frame + "return 1;").ok());
            EXPECT_TRUE(save_page_snapshot(view, *folder / ("layout-tildel-" + theme + ".png")));
            // Closed again so that it does not lie over the views photographed in the next theme.
            ASSERT_TRUE(run_page_script(view, "document.getElementById('startGroupAssignmentDialog').close(); return 1;").ok());
        }
    }
    // Waits for the program's saving while shell and folder both still exist, and fails the test
    // if a write did not succeed.
    ASSERT_TRUE(start.finish_writes().ok());
}

// Long lists of drafts and results are drawn as windows of rows with fixed columns: at 1024 px
// in both themes they fit the window and every drawn row has one height (the spacers' heights
// are counted in rows of that height).
constexpr const char* long_lists = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    eventDatabase.push({ id: '820', externalName: 'Vinterstevnet i Nordre Aker', courseTemplate: 't-96', active: true, type: 'field',
      organizer: 'Bjørke pistolklubb', date: '14.03.2026', place: 'Bjørkebanen', responsible: 'Siri Hagen' });
    const club = 'Nordre Aker og Omegn Pistol- og Skytterlag for Veteraner';
    for (let index = 0; index < 450; index += 1) {
      const name = index % 7 ? `Skytter ${index}` : `Karoline Margrethe Øyen-Kristiansen ${index}`;
      drafts.push({ name, id: String(7000 + index), club, exercise: 'Fin', event: 'Vinterstevnet i Nordre Aker', eventId: '820',
        points: String(index % 100), zones: String(index % 4), values: {} });
      finalizedResults.push({ resultId: `r-${index}`, name, id: String(8000 + index), club, exercise: 'Fin', status: index % 50 ? '' : 'DSQ',
        dsqCause: '§ 6.12', event: 'Vinterstevnet i Nordre Aker', eventId: '820', points: String(index % 100), zones: '0', values: {} });
    }
    persistEvents();
    updateEventPresentation();
    renderDrafts();
    renderRecentResults();
    return 1;)JS";

// Both arguments are pasted into quoted JavaScript text. The selector stands between single
// quotes, so it must contain none itself.
std::string measure_list(const std::string& view, const std::string& body) {
    // The table is scrolled to the top before counting, since the drawn rows depend on the
    // position. Spacer rows are left out. Heights are rounded, so 41.6 and 42.2 are the same
    // height. A list without rows gives no height at all, which makes oneHeight false, so an empty
    // table cannot pass.
    return "document.querySelector('nav [data-view=\"" + view + "\"]').click();" + next_frame + R"JS(
    const body = document.querySelector(')JS" + body + R"JS(');
    body.closest('table').scrollIntoView({ block: 'start' });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const rows = [...body.children].filter((row) => !row.classList.contains('table-window-spacer'));
    const heights = new Set(rows.map((row) => Math.round(row.getBoundingClientRect().height)));
    return { windowed: body.closest('table').classList.contains('table-windowed'), drawn: rows.length < 150,
             oneHeight: heights.size === 1, width: document.documentElement.scrollWidth };)JS";
}

TEST(LayoutWindow, LongListsOfDraftsAndResultsFitAsWindowsInBothThemes) {
    TempHome home;
    ShellStart start(home);
    auto* view = start.view("main");
    // The script adds 450 drafts and 450 results, three times the limit of 150 drawn rows that the
    // measurement allows.
    ASSERT_NO_FATAL_FAILURE(prepare_at_1024_pixels(view, long_lists));
    const auto folder = requested_screenshot_folder();
    for (std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        ASSERT_TRUE(show_theme(view, theme));
        // The tuple holds the name for messages and pictures, the view to open and the list's
        // selector. The drafts are looked up in the results view and the recent results in the
        // registration view.
        for (const auto& [name, view_name, body] : {std::tuple{"kladder", "results", "#draftList"},
                                                    std::tuple{"sist-registrerte", "registration", "#recentResults"}}) {
            SCOPED_TRACE(name);
            // Opens the view itself before measuring, so the two lists can be taken in either
            // order.
            auto measured = run_page_script(view, measure_list(view_name, body));
            ASSERT_TRUE(measured.ok()) << measured.error();
            // Names at index 0, 7, 14 and so on are long ones, so a name that wrapped onto a
            // second line would give a second height and fail here.
            EXPECT_EQ(Json::parse(*measured), Json({{"windowed", true}, {"drawn", true}, {"oneHeight", true}, {"width", 1024}}));
            if (folder) {
                // The name is a plain character pointer and is turned into a std::string for the
                // joining; the first picture becomes layout-kladder-light.png.
                EXPECT_TRUE(save_page_snapshot(view, *folder / ("layout-" + std::string(name) + "-" + theme + ".png")));
            }
        }
    }
}
