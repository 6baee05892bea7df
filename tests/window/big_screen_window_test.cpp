// The big screen in the real program: results finalized in the main window are shown in the
// window `storskjerm` after "Storskjerm ↗"; a corrected result travels as one row and a new
// result as a whole board; closing the big screen hides it and the button shows it again with
// its list, which it scrolls through; a name holding markup is shown as text in both windows. When
// QUORVALINDE_SCREENSHOT_DIR names a folder, the big screen is photographed in both themes at
// 1440 and 1024 pixels wide, and the settings panel "Visning storskjerm" in both themes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

constexpr const char* markup_name = "<img src=x onerror=\"window.injected=1\">Ola Nordmann";

std::string seed_results() {
    return std::string(R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    eventDatabase.push({ id: '4201', internalName: 'Vårpokalen', externalName: 'Vårpokalen', organizer: 'Moss pistolklubb',
      date: '18.04.2026', time: '10:00', place: 'Mossebanen', responsible: 'Hege Lunde', active: true, courseTemplate: 'field' });
    persistEvents();
    updateEventPresentation();
    const athletes = [['Kari Hansen', 'Moss PK', 6, 5], [)JS") + "'" + markup_name + "'" + R"JS(, 'Oslo PK', 6, 4],
      ['Åse Lien', 'Moss PK', 5, 5], ['Per Dahl', 'Sarpsborg PK', 5, 3], ['Lise Berg', 'Fredrikstad PK', 4, 4],
      ['Jon Vik', 'Moss PK', 4, 2], ['Eva Strand', 'Oslo PK', 3, 3], ['Tor Ås', 'Halden PK', 3, 1],
      ['Mari Holm', 'Moss PK', 2, 2], ['Nils Bakke', 'Oslo PK', 2, 1], ['Siri Hagen', 'Halden PK', 1, 1],
      ['Ola Berg', 'Moss PK', 1, 0]];
    athletes.forEach(([name, club, hits, targets], index) => finalizedResults.push({ resultId: `big-${index + 1}`,
      eventId: '4201', event: 'Vårpokalen', exercise: 'Fin', name, club, id: String(7100 + index), points: 2 * (hits + targets), zones: hits,
      status: '', values: { hits: [String(hits), String(hits)], targets: [String(targets), String(targets)] } }));
    persistFinalizedResults();
    syncFinalizedBoard();
    Object.assign(clubProfile, { name: 'Moss pistolklubb', address: 'Skytterveien 4, 1533 Moss', email: 'post@mosspk.no' });
    renderClubProfile();
    await quorvalindePersistSqliteState({ throwOnError: true });
    return finalizedResults.length;)JS";
}

// What the big screen shows: its names, rows, edit controls and images, and which children show.
constexpr const char* read_screen = R"JS(
    const board = document.getElementById('desktopScreenBoard');
    return { names: [...board.querySelectorAll('tbody td.name')].map((cell) => cell.firstChild.textContent),
      clubs: [...board.querySelectorAll('tbody td.club')].map((cell) => cell.textContent),
      editControls: board.querySelectorAll('.result-edit-cell').length,
      images: document.querySelectorAll('#desktopScreenBoard img, #desktopScreenHeader img').length,
      organizer: document.querySelector('#desktopScreenHeader .club-block strong').textContent,
      shown: [...document.body.children].filter((child) => child.tagName !== 'SCRIPT'
        && getComputedStyle(child).display !== 'none').map((child) => child.className),
      injected: window.injected || null, seen: window.boardSeen || [] };)JS";

constexpr const char* next_frame = "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));";

// Waits until the page script answers "true".
bool page_becomes(WebKitWebView* view, const std::string& condition) {
    return pump_until([&] {
        auto seen = run_page_script(view, "return Boolean(" + condition + ");");
        return seen.ok() && *seen == "true";
    });
}

bool resize_to(GtkWindow* window, WebKitWebView* view, int width) {
    gtk_window_resize(window, width, 900);
    return pump_until([&] {
        auto seen = run_page_script(view, "return window.innerWidth;");
        return seen.ok() && Json::parse(*seen).get<int>() == width;
    });
}

}  // namespace

TEST(BigScreenWindow, ShowsTheMainWindowsResultsAndKeepsThemWhenClosedAndShownAgain) {
    ShellFixture fx;
    auto* main_view = fx.view("main");
    auto* screen_view = fx.view("storskjerm");
    ASSERT_TRUE(wait_for_page(main_view));
    ASSERT_TRUE(wait_for_page(screen_view));
    GtkWindow* big_screen = fx.shell().window_handle("storskjerm")->gtk_window();
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(big_screen)));

    // The big screen records the board messages it gets from here on.
    ASSERT_TRUE(run_page_script(screen_view, R"JS(
        window.boardSeen = [];
        window.boardChannel = new BroadcastChannel('stevne-demo-live');
        window.boardChannel.onmessage = (event) => window.boardSeen.push(
          { type: event.data.type, revision: event.data.revision, baseRevision: event.data.baseRevision });
        return 1;)JS").ok());
    auto seeded = run_page_script(main_view, seed_results());
    ASSERT_TRUE(seeded.ok()) << seeded.error();
    EXPECT_EQ(*seeded, "12");

    auto opened = run_page_script(main_view, R"JS(
        document.querySelector('nav [data-view="settings"]').click();
        document.getElementById('openScreen').click();
        return 1;)JS");
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(GTK_WIDGET(big_screen)); }));
    ASSERT_TRUE(page_becomes(screen_view, "document.querySelectorAll('#desktopScreenBoard tbody tr').length === 12"));

    auto first = run_page_script(screen_view, read_screen);
    ASSERT_TRUE(first.ok()) << first.error();
    auto screen = Json::parse(*first);
    ASSERT_EQ(screen["names"].size(), 12u);
    EXPECT_NE(std::find(screen["names"].begin(), screen["names"].end(), markup_name), screen["names"].end()) << screen.dump();
    EXPECT_EQ(screen["editControls"], 0);
    EXPECT_EQ(screen["images"], 0);
    EXPECT_EQ(screen["organizer"], "Moss pistolklubb");
    EXPECT_EQ(screen["shown"], Json::array({"screen desktop-screen-only"}));
    EXPECT_EQ(screen["injected"], nullptr);
    auto main_name = run_page_script(main_view, R"JS(
        const cell = [...document.querySelectorAll('#resultBoard tbody td.name')]
          .find((name) => name.firstChild.textContent.startsWith('<img'));
        return [cell.firstChild.textContent, document.querySelectorAll('#resultBoard img').length, window.injected || null];)JS");
    ASSERT_TRUE(main_name.ok()) << main_name.error();
    EXPECT_EQ(Json::parse(*main_name), Json::array({markup_name, 0, nullptr}));

    // A corrected club keeps the row in place: one row travels. A new result: a whole board.
    ASSERT_TRUE(run_page_script(screen_view, "window.boardSeen = []; return 1;").ok());
    ASSERT_TRUE(run_page_script(main_view, "finalizedResults.find((result) => result.name === 'Åse Lien').club = 'Moss pistolklubb'; syncFinalizedBoard(); return 1;").ok());
    ASSERT_TRUE(page_becomes(screen_view,
        "[...document.querySelectorAll('#desktopScreenBoard tbody tr')].some((row) => row.querySelector('.name').firstChild.textContent"
        " === 'Åse Lien' && row.querySelector('.club').textContent === 'Moss pistolklubb')"));
    ASSERT_TRUE(run_page_script(main_view, R"JS(
        finalizedResults.push({ resultId: 'big-13', eventId: '4201', event: 'Vårpokalen', exercise: 'Fin', name: 'Hege Lunde',
          club: 'Moss PK', id: '7200', points: 24, zones: 6, status: '', values: { hits: ['6', '6'], targets: ['6', '6'] } });
        syncFinalizedBoard();
        return 1;)JS").ok());
    ASSERT_TRUE(page_becomes(screen_view, "document.querySelectorAll('#desktopScreenBoard tbody tr').length === 13"));
    // One row update on the revision shown, then a whole board of the next revision (a whole board
    // of the button's may still come first: it keeps the revision).
    auto kinds = run_page_script(screen_view, R"JS(
        const rows = window.boardSeen.filter((message) => message.type === 'board-rows');
        const last = window.boardSeen.at(-1);
        return [rows.length, rows.length && rows[0].revision === rows[0].baseRevision + 1, last.type,
          rows.length && last.revision === rows[0].revision + 1];)JS");
    ASSERT_TRUE(kinds.ok());
    EXPECT_EQ(Json::parse(*kinds), Json::array({1, true, "board", true}));
    auto top = run_page_script(screen_view, read_screen);
    ASSERT_TRUE(top.ok());
    auto names = Json::parse(*top)["names"];
    EXPECT_NE(std::find(names.begin(), names.end(), "Hege Lunde"), names.end());

    // Closing hides the window; "Storskjerm ↗" shows it again with its list, and a whole board follows.
    gtk_window_close(big_screen);
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(big_screen)); }));
    EXPECT_NE(fx.shell().window_handle("storskjerm")->view(), nullptr);
    ASSERT_TRUE(run_page_script(screen_view, "window.boardSeen = []; return 1;").ok());
    ASSERT_TRUE(run_page_script(main_view, "document.getElementById('openScreen').click(); return 1;").ok());
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(GTK_WIDGET(big_screen)); }));
    ASSERT_TRUE(page_becomes(screen_view, "window.boardSeen.some((message) => message.type === 'board')"));
    auto again = run_page_script(screen_view, read_screen);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(Json::parse(*again)["names"].size(), 13u);

    // The big screen scrolls through a list longer than its window; "Av" in the main window stops it.
    ASSERT_TRUE(page_becomes(screen_view, "window.scrollY > 0"));
    ASSERT_TRUE(run_page_script(main_view, R"JS(
        const slider = document.getElementById('scrollSpeed');
        slider.value = '0';
        slider.dispatchEvent(new Event('input', { bubbles: true }));
        return document.getElementById('speedLabel').textContent;)JS").ok());
    ASSERT_TRUE(page_becomes(screen_view, "window.boardSeen.some((message) => message.type === 'settings')"));

    if (auto folder = requested_screenshot_folder()) {
        for (int width : {1440, 1024}) {
            ASSERT_TRUE(resize_to(big_screen, screen_view, width));
            for (auto theme : {"light", "dark"}) {
                std::string prepare = std::string("document.documentElement.setAttribute('data-theme', '") + theme + "');"
                    + "window.scrollTo(0, 0);" + next_frame + "return 1;";
                ASSERT_TRUE(run_page_script(screen_view, prepare).ok());
                EXPECT_TRUE(save_page_snapshot(screen_view, *folder / ("big-screen-" + std::to_string(width) + "-" + theme + ".png")));
            }
        }
        GtkWindow* main_window = fx.shell().window_handle("main")->gtk_window();
        for (int width : {1440, 1024}) {
            ASSERT_TRUE(resize_to(main_window, main_view, width));
            for (auto theme : {"light", "dark"}) {
                std::string prepare = std::string("document.documentElement.setAttribute('data-theme', '") + theme + "');"
                    + "document.querySelector('nav [data-view=\"settings\"]').click(); window.scrollTo(0, 0);" + next_frame
                    + "return 1;";
                ASSERT_TRUE(run_page_script(main_view, prepare).ok());
                EXPECT_TRUE(save_page_snapshot(main_view, *folder / ("big-screen-settings-" + std::to_string(width) + "-" + theme + ".png")));
            }
        }
    }
}
