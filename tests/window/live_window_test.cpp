// Live and the Norgesfelt self-service in the real program: "Åpne Live-siden ↗" of a published
// event's register row starts `xdg-open` (a recording one first on PATH) with the Live page's
// address as its one argument; the self-service panel, its inbox and the event register's Live
// controls are drawn with no raw text ("undefined", "[object Object]") and nothing cut. With
// QUORVALINDE_SCREENSHOT_DIR set, the register's Live controls, the self-service panel and the
// release section are photographed in the light and the dark theme at 1440 and 1024 px.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "shell_harness.hpp"
#include "support/scoped_environment.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Both later panels read what is stored here, so the script first waits for the page's state, and
// throwOnError makes a failed save reject rather than pass unnoticed. The first event has Live on,
// the second has mobile registration on, and the result belongs to the second. Its numbers agree
// with each other: eight stations of 2 hits and 1 target give 16 + 8 = 24 points, and eight zones
// of 1 give 8.
constexpr const char* store_events = R"JS(
    await window.quorvalindeStateReady;
    eventDatabase.push(
      { id: '260501', internalName: 'Vårfelt', externalName: 'Vårfelt Moss 2026', date: '05.06.2026', time: '9:30',
        organizer: 'Moss PK', place: 'Moss', active: true, courseTemplate: 'field',
        livePublication: { accountId: '7', snapshot: '', results: true }, liveEnabled: true },
      { id: '260502', internalName: 'Norgesfelt', externalName: 'Norgesfelt Moss', date: '06.06.2026', time: '10.00',
        organizer: 'Moss PK', place: 'Moss', active: true, courseTemplate: 'norgesfelt', norgesfeltMobileEnabled: true });
    finalizedResults.push({ resultId: 'norgesfelt-c1', eventId: '260502', registrationId: 'reg-1', name: 'Kari Nordmann', id: '5001',
      club: 'Moss PK', exercise: 'Fin', values: { hits: Array(8).fill('2'), targets: Array(8).fill('1'), zones: Array(8).fill('1') },
      points: 24, zones: 8, status: '', norgesfeltCardId: 'c1', norgesfeltRevision: 1, norgesfeltPublishPending: true });
    await quorvalindePersistSqliteState({ throwOnError: true });
    persistEvents();
    persistFinalizedResults();
    updateEventChoices();
    window.dispatchEvent(new Event(quorvalindePage.events.eventContextChanged));
    return eventDatabase.length;)JS";

// `${THEME}` has to be filled in by with_theme before the script runs, as the page would otherwise
// look for a variable of that name. Asking for the body's rectangle forces a layout, so the widths
// are measured after the theme and view have changed. One pixel of overflow is allowed for
// rounding: in a box 200 px wide, content of 201 px passes and 202 px counts as cut.
constexpr const char* open_register = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${THEME}"]`).click();
    document.querySelector('header nav [data-view="events"]').click();
    document.querySelector('.events-menu [data-event-panel="createEvent"]').click();
    const row = document.querySelector('.event-registry-row[data-event-id="260501"]');
    row.scrollIntoView({ block: 'center' });
    document.body.getBoundingClientRect();
    const controls = row.querySelector('.event-live-controls');
    return { toggle: row.querySelector('.event-live-toggle').textContent, link: row.querySelector('.event-live-link').textContent,
             status: row.querySelector('.event-live-status').textContent,
             raw: /undefined|\[object Object\]/.test(row.innerText), cut: controls.scrollWidth > controls.clientWidth + 1 };)JS";

// Needs the register row that open_register brings up. It answers as soon as the click is made,
// without waiting for the started command, so the test waits for the recorded file instead.
constexpr const char* click_live_link = R"JS(
    document.querySelector('.event-registry-row[data-event-id="260501"] .event-live-link').click();
    return true;)JS";

// The message is filled in after the panel opens, so the script polls for it up to 100 times at 20
// ms, about two seconds, and then answers with whatever is there. Elements without an offsetParent
// are not displayed and are left out of the cut count. The test for >= 0 matters because a missing
// menu entry has index -1, which would otherwise sort before the backup entry.
constexpr const char* open_self_service = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${THEME}"]`).click();
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="norgesfelt-mobile-settings"]').click();
    window.scrollTo(0, 0);
    for (let i = 0; i < 100 && document.getElementById('nfQrMessage').textContent === ''; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const panel = document.getElementById('norgesfelt-mobile-settings');
    const cut = [...panel.querySelectorAll('button, select, h3, summary')].filter((node) => node.offsetParent
      && node.scrollWidth > node.clientWidth + 1).length;
    const entries = [...document.querySelectorAll('.settings-menu [data-setting]')].map((entry) => entry.dataset.setting);
    return { shown: !panel.hidden,
             entryBeforeBackup: entries.indexOf('norgesfelt-mobile-settings') >= 0
               && entries.indexOf('norgesfelt-mobile-settings') < entries.indexOf('backup'),
             choice: document.getElementById('nfQrEvent').selectedOptions[0]?.textContent ?? '',
             toggle: document.getElementById('nfQrToggle').textContent, message: document.getElementById('nfQrMessage').textContent,
             raw: /undefined|\[object Object\]/.test(panel.innerText), cut };)JS";

// Reads the release section in the display view, scrolled to the top so that each picture starts
// at the same place. The answer includes `hidden`, because the heading's text can be read even
// when the section is not displayed.
constexpr const char* show_release = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${THEME}"]`).click();
    document.querySelector('header nav [data-view="display"]').click();
    const section = document.getElementById('nfRelease');
    window.scrollTo(0, 0);
    document.body.getBoundingClientRect();
    return { shown: !section.hidden, heading: section.querySelector('h3').textContent,
             button: document.getElementById('nfReleaseButton').textContent };)JS";

// Replaces the first marker only, so a script may hold `${THEME}` once: with "dark" the selector
// becomes [value="dark"]. The script must contain the marker, since replace throws
// std::out_of_range when find has found nothing.
std::string with_theme(const char* script, const std::string& theme) {
    std::string text = script;
    const std::string marker = "${THEME}";
    text.replace(text.find(marker), marker.size(), theme);
    return text;
}

// Takes the file's existence as proof that it is complete, which holds because the recording
// command renames it into place when finished. If nothing appears within 20 seconds the text stays
// empty, and the caller's comparison fails.
std::string read_when_written(const std::filesystem::path& file) {
    std::string text;
    pump_until([&] {
        if (!std::filesystem::exists(file)) return false;
        std::ifstream in(file);
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
        return true;
    }, std::chrono::seconds(20));
    return text;
}

// GTK carries out a resize later, from the main loop, so the events are pumped until the window
// reports the new width. The wait ends after five seconds either way.
void resize_main(ShellFixture& fixture, int width) {
    GtkWindow* window = fixture.shell().window_handle("main")->gtk_window();
    gtk_window_resize(window, width, 900);
    pump_until([&] {
        int now = 0;
        gtk_window_get_size(window, &now, nullptr);
        return now == width;
    }, std::chrono::seconds(5));
}

}  // namespace

TEST(LiveWindow, TheLivePageOpensWithXdgOpenAndThePanelsReadAsFinished) {
    TempFolder bin{"quorvalinde-live-bin"};
    const auto record = bin.path() / "opened.txt";
    // The command writes the number of arguments and then each argument on its own line. It writes
    // to a .part file and moves it within the same folder, so a reader polling for opened.txt
    // cannot find it half written.
    std::ofstream(bin.path() / "xdg-open") << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
                                           << record.string() << ".part'\nmv '" << record.string() << ".part' '"
                                           << record.string() << "'\n";
    // A file made by ofstream is not executable, and the search through PATH would pass over it to
    // the system's own xdg-open.
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
    ScopedEnvironment environment;
    const char* path = std::getenv("PATH");
    // The folder goes first so that its xdg-open is found before any other, and the old PATH stays
    // behind it because the script itself needs mv. This is done before the shell starts.
    environment.set("PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"));

    auto fixture = std::make_unique<ShellFixture>();
    WebKitWebView* view = fixture->view("main");
    ASSERT_TRUE(wait_for_page(view));
    auto stored = run_page_script(view, store_events);
    ASSERT_TRUE(stored.ok()) << stored.error();
    const auto shots = requested_screenshot_folder();

    // Two widths and two themes make four rounds over the data stored once above. With a
    // screenshot folder each round saves three pictures, twelve in all; the text and layout checks
    // run with or without one.
    for (const int width : {1440, 1024}) {
        resize_main(*fixture, width);
        for (const std::string theme : {"light", "dark"}) {
            SCOPED_TRACE(theme + " " + std::to_string(width));
            // ASSERT is used where the next line needs the value, since a failed script has no
            // JSON to parse. The field checks use EXPECT, so one wrong text does not hide the
            // others.
            auto shown = run_page_script(view, with_theme(open_register, theme));
            ASSERT_TRUE(shown.ok()) << shown.error();
            const auto row = Json::parse(*shown);
            EXPECT_EQ(row["toggle"], "Vis Live · Aktivert");
            EXPECT_EQ(row["link"], "Åpne Live-siden ↗");
            // No account is signed in during this test, so the register is expected to show that
            // Live is on but waiting.
            EXPECT_EQ(row["status"], "Live-oppdateringer venter til publiseringskontoen er på nett.");
            EXPECT_EQ(row["raw"], false);
            EXPECT_EQ(row["cut"], false);
            if (shots) {
                EXPECT_TRUE(save_page_snapshot(view, *shots / ("live-register-" + theme + "-" + std::to_string(width) + ".png")));
            }

            auto panel = run_page_script(view, with_theme(open_self_service, theme));
            ASSERT_TRUE(panel.ok()) << panel.error();
            const auto state = Json::parse(*panel);
            EXPECT_EQ(state["shown"], true);
            EXPECT_EQ(state["entryBeforeBackup"], true);
            // The choice is built from the id and the external name; the internal name of this
            // event is just "Norgesfelt". The toggle offers to deactivate because the event was
            // stored with norgesfeltMobileEnabled set.
            EXPECT_EQ(state["choice"], "#260502 · Norgesfelt Moss");
            EXPECT_EQ(state["toggle"], "Deaktiver egenregistrering");
            EXPECT_EQ(state["message"], "Logg inn på klubbkontoen under Konto for å bruke mobilregistrering.");
            EXPECT_EQ(state["raw"], false);
            EXPECT_EQ(state["cut"], 0);
            if (shots) {
                EXPECT_TRUE(save_page_snapshot(view, *shots / ("norgesfelt-panel-" + theme + "-" + std::to_string(width) + ".png")));
            }

            auto release = run_page_script(view, with_theme(show_release, theme));
            ASSERT_TRUE(release.ok()) << release.error();
            const auto section = Json::parse(*release);
            EXPECT_EQ(section["shown"], true);
            EXPECT_EQ(section["heading"], "Mobilresultater klare for publisering");
            if (shots) {
                EXPECT_TRUE(save_page_snapshot(view, *shots / ("norgesfelt-frigi-" + theme + "-" + std::to_string(width) + ".png")));
            }
        }
    }

    // The last round ended in the display view, so the register is opened again before its link is
    // clicked.
    ASSERT_TRUE(run_page_script(view, with_theme(open_register, "light")).ok());
    auto clicked = run_page_script(view, click_live_link);
    ASSERT_TRUE(clicked.ok()) << clicked.error();
    // The leading 1 is the argument count, so an extra option passed along with the address would
    // make the text begin with 2 and fail.
    EXPECT_EQ(read_when_written(record), "1\nhttps://quorvalinde.no/live/aktivt-stevne/\n");
}
