// Megalink on the page in the real program: a start group of a Megalink event exported to a real
// exchange folder, a result file written there by ML-Leder's side read back by the poll into the
// read-and-write log, and the panel "Megalink" with its folder monitor, the log with an opened
// row and the start-list box of the start-group view, in both themes. The test checks that
// nothing in the panel is cut or overlaps; with QUORVALINDE_SCREENSHOT_DIR set it also saves
// what the window shows, for a person to look at.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

#include "requested_snapshot.hpp"
#include "shell_harness.hpp"
#include "support/temp_folder.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// An active Megalink event on the hurtig programme with start group 3 and two seated athletes.
constexpr const char* seed_event = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    eventDatabase.push({ id: '601', internalName: 'Vårhurtig', externalName: 'Vårhurtig 2026', active: true, type: 'field',
      date: '2026-05-17', time: '09:30', startGroupsEnabled: true, resultSource: 'megalink', courseTemplate: 'hurtig',
      megalinkEventId: 'abc', startGroups: [{ number: 3, start: '2026-05-17T09:30', capacity: 4 }] });
    const seat = (registrationId, name, place) => ({ registrationId, eventId: '601', name, id: registrationId.replace('r', '9'),
      club: 'Oslo Pistolklubb', exercise: 'Fin', event: 'Vårhurtig 2026', skillClass: '1', startGroup: 3, startPlace: place, startAssignedAt: 1 });
    registrationDatabase.push(seat('r1', 'Kari Nordmann', 1), seat('r2', 'Ola Berg', 2));
    await quorvalindePersistSqliteState({ throwOnError: true });
    updateEventChoices();
    window.dispatchEvent(new Event(quorvalindePage.events.eventContextChanged));
    window.dispatchEvent(new Event(quorvalindePage.events.participantsChanged));
    return activeEvent().id;)JS";

// Opens the panel (which asks for the folder the data folder names) and exports group 3.
constexpr const char* export_group = R"JS(
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="megalink"]').click();
    const until = async (test) => { for (let i = 0; i < 400 && !test(); i += 1) await new Promise((r) => setTimeout(r, 25)); return test(); };
    await until(() => document.getElementById('megalinkFolder').value !== '');
    await stevneMegalink.exportStartGroup(eventDatabase.find((event) => event.id === '601'), 3);
    return { folder: document.getElementById('megalinkFolder').value,
             exported: eventDatabase.find((event) => event.id === '601').megalinkExports['3'].exported };)JS";

// The log is clicked only when it isn't already expanded, since a second click would close it. The
// wait is at most 400 rounds of 25 ms, about 10 seconds, and then reports found as false instead
// of throwing. The rows leave out the first cell of each summary and serve as the failure message
// of the test.
constexpr const char* wait_for_result = R"JS(
    const until = async (test) => { for (let i = 0; i < 400 && !test(); i += 1) await new Promise((r) => setTimeout(r, 25)); return test(); };
    const toggle = document.querySelector('.ml-log-toggle');
    if (toggle.getAttribute('aria-expanded') !== 'true') toggle.click();
    const found = await until(() => [...document.querySelectorAll('.ml-log-name')].some((name) => name.textContent === 'r-abc---r03#1.txt'));
    return { found, rows: [...document.querySelectorAll('.ml-log-row summary')].map((row) => [...row.children].slice(1).map((cell) => cell.textContent).join(' ')) };)JS";

// Switches the theme, shows the panel scrolled to `target` and reports cut or overlapping parts.
constexpr const char* show_panel = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${THEME}"]`).click();
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="megalink"]').click();
    const row = [...document.querySelectorAll('.ml-log-row')].find((node) => node.textContent.includes('r-abc---r03#1.txt'));
    row.open = true;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    document.querySelector('${TARGET}').scrollIntoView({ block: 'center' });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const cut = [...document.querySelectorAll('#megalink button, #megalink .ml-card, #megalink .ml-log-row summary > *')]
      .filter((node) => node.getClientRects().length && node.scrollWidth > node.clientWidth + 1).length;
    const cards = [...document.querySelectorAll('#megalink .ml-card')].map((card) => card.getBoundingClientRect());
    const overlap = cards.length === 2 && cards[0].right > cards[1].left + 1 && cards[0].bottom > cards[1].top + 1;
    const text = document.getElementById('megalink').innerText;
    return { theme: document.documentElement.dataset.theme, cut, overlap,
             raw: /undefined|\[object Object\]/.test(text),
             contact: document.querySelector('.ml-contact-state').textContent,
             content: row.querySelector('pre') ? row.querySelector('pre').textContent.startsWith('{') : false };)JS";

// The double requestAnimationFrame lets a whole frame pass after the view changes and again after
// scrolling, so the box is laid out before it is read or pictured. This script has a THEME marker
// but no TARGET.
constexpr const char* show_start_list = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${THEME}"]`).click();
    document.querySelector('header nav [data-view="events"]').click();
    document.querySelector('.events-menu [data-event-panel="startGroups"]').click();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const box = document.getElementById('megalinkStartList');
    box.scrollIntoView({ block: 'center' });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return { shown: !box.hidden, notice: document.getElementById('megalinkStartListNotice').textContent };)JS";

// Fills the markers by plain text replacement before the script is run. A marker left in place
// would be read by the page as a template expression naming an unknown variable, or as a selector
// that matches nothing. The target ends up between single quotes in the script, so it must not
// contain one.
std::string with(const char* script, const std::string& theme, const std::string& target = "#megalink") {
    std::string text = script;
    // The first pair is written out with its type so that the list's element type can be deduced;
    // the second pair then follows it.
    for (const auto& [marker, value] : {std::pair<std::string, std::string>{"${THEME}", theme}, {"${TARGET}", target}}) {
        // Only the first occurrence is replaced, which is enough because each script holds a
        // marker at most once. A marker that is absent is skipped, and this lets show_start_list
        // go through with the default target.
        const auto at = text.find(marker);
        if (at != std::string::npos) text.replace(at, marker.size(), value);
    }
    return text;
}

// A file that can't be opened gives an empty string here; the trouble then shows up where the
// caller parses it as JSON.
std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The steps build on each other: the folder setting, the seeded event, the export, the result file
// and last the pictures. The early steps use ASSERT where a later one would have nothing to work
// on.
TEST(MegalinkPage, AStartListGoesOutAndAResultFileComesBackIntoTheLog) {
    TempFolder exchange{"quorvalinde-megalink-page"};
    auto fixture = std::make_unique<ShellFixture>();
    // An output stream doesn't create missing folders, so without this the setting would silently
    // not be written. It is written before the main view is asked for, so that the page finds the
    // folder when the panel opens.
    std::filesystem::create_directories(fixture->home().data_folder());
    std::ofstream(fixture->home().data_folder() / "megalink-folder.json") << Json(exchange.path().string()).dump();
    WebKitWebView* view = fixture->view("main");
    ASSERT_TRUE(wait_for_page(view));
    auto seeded = run_page_script(view, seed_event);
    ASSERT_TRUE(seeded.ok()) << seeded.error();
    // Script answers arrive as JSON text, so the id, a string on the page, still has its quotes
    // here.
    EXPECT_EQ(*seeded, "\"601\"");

    auto exported = run_page_script(view, export_group);
    ASSERT_TRUE(exported.ok()) << exported.error();
    auto answer = Json::parse(*exported);
    // The folder shown in the panel must be the temporary one; this confirms that the export went
    // there and not to some other configured folder.
    EXPECT_EQ(answer["folder"], exchange.path().string());
    EXPECT_EQ(answer["exported"], true);
    // Group 3 is written with two digits in the file name. Name[1] is the second athlete, seated
    // at place 2, and the start number 302 is group 3 followed by place 2, just as 301 in the
    // result file below belongs to place 1.
    const auto start = Json::parse(read_text(exchange.path() / "S-abc---R03.txt"));
    EXPECT_EQ(start["Event"][0]["Relay"][0]["Name"][1]["Nam"], "Ola Berg");
    EXPECT_EQ(start["Event"][0]["Relay"][0]["Name"][1]["Snr"], 302);

    // The event code and relay match the exported group. The five shots add up to the stated
    // points when X counts as ten: 10 + 9 + 9 + 10 + 9 = 47, and the one shot with C set to 1
    // gives Cen 1. Positions are strings with a decimal comma and the time is a number, and only
    // the first shot has them, so the reader meets both full and sparse shots.
    std::ofstream(exchange.path() / "r-abc---r03#1.txt")
        << R"({"Typ":"Results","Event":[{"Ecd":"abc","Eva":"","Pha":"","Stg":"","Relay":[{"Rel":3,"Score":[)"
           R"({"FP":"1","Snr":301,"Rem":"","Com":"","Pts":47,"Cen":1,"Series":[{"Ser":1,"Pts":47,"Cen":1,"Shots":[)"
           R"({"Nr":1,"Idx":1,"Vm":"X","C":1,"X":"1,2","Y":"-0,8","T":1.52},{"Nr":2,"Idx":2,"Vm":9,"C":0},)"
           R"({"Nr":3,"Idx":3,"Vm":9,"C":0},{"Nr":4,"Idx":4,"Vm":10,"C":0},{"Nr":5,"Idx":5,"Vm":9,"C":0}]}]}]}]}]})";
    // Nothing tells the page about the new file; the script waits until the poll has picked it up
    // and the log shows its name.
    auto read = run_page_script(view, wait_for_result);
    ASSERT_TRUE(read.ok()) << read.error();
    auto log = Json::parse(*read);
    EXPECT_EQ(log["found"], true) << *read;

    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        // The panel is shown three times per theme, each time scrolled to another part, since a
        // snapshot takes in only part of a long page. The layout checks are repeated for each
        // position.
        for (const auto& [target, name] : {std::pair<std::string, std::string>{"#megalink", "megalink-panel"},
                                           {"#megalink .ml-monitor", "megalink-monitor"},
                                           {".ml-file-log", "megalink-logg"}}) {
            auto shown = run_page_script(view, with(show_panel, theme, target));
            ASSERT_TRUE(shown.ok()) << shown.error();
            auto panel = Json::parse(*shown);
            EXPECT_EQ(panel["theme"], theme);
            // Counts the buttons, cards and log cells whose content is more than one pixel wider
            // than their box. The pixel of slack absorbs rounding, and elements that aren't drawn
            // are left out.
            EXPECT_EQ(panel["cut"], 0) << name;
            // Two cards overlap only if they cross both sideways and downwards, so cards side by
            // side or stacked both pass. The script compares them only when there are exactly two.
            EXPECT_EQ(panel["overlap"], false) << name;
            EXPECT_EQ(panel["raw"], false) << name;
            EXPECT_EQ(panel["contact"], "Tilkoblet");
            // True when the opened log row has a text block that starts with a brace, that is,
            // when it shows the JSON of the file.
            EXPECT_EQ(panel["content"], true);
            save_requested_snapshot(view, name + "-" + theme);
        }
        // Runs after the panel pictures, so the theme is already set and the view moves from
        // settings to events. The next theme round goes back to settings by itself.
        auto box = run_page_script(view, with(show_start_list, theme));
        ASSERT_TRUE(box.ok()) << box.error();
        auto start_list = Json::parse(*box);
        EXPECT_EQ(start_list["shown"], true);
        // The notice must still name the exported file although the export was made from another
        // view and the page has moved around since.
        EXPECT_EQ(start_list["notice"], "Startlista er eksportert til S-abc---R03.txt.");
        save_requested_snapshot(view, "megalink-startliste-" + theme);
    }
}
