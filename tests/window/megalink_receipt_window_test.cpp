// The Megalink receipt in the real program: a start group exported to a real exchange folder, a
// result file for the group written there by ML-Leder's side, read by the poll into "Mottak fra
// Megalink", approved into the result list, and the receipt table, a person's series detail and
// the replay dialog shown in both themes at 1440 and 1024 pixels. The test checks that nothing
// is cut or overlaps and that no raw value shows; with QUORVALINDE_SCREENSHOT_DIR set it also
// saves what the window shows, for a person to look at.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "shell_harness.hpp"
#include "support/temp_folder.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// An unset variable and an empty one both mean that no pictures are wanted, so an ordinary run
// skips the snapshot entirely.
void save_snapshot(WebKitWebView* view, const std::string& name) {
    const char* folder = std::getenv("QUORVALINDE_SCREENSHOT_DIR");
    if (!folder || !*folder) return;
    // The snapshot arrives later through a C callback that can't capture variables, so the result
    // travels through a pointer to this local. The function therefore has to wait for the callback
    // before it uses the fields.
    struct Shot {
        cairo_surface_t* surface = nullptr;
        bool done = false;
    } shot;
    // Only the visible region is taken, so each caller must first scroll to the part it wants and
    // let the page draw it.
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* target = static_cast<Shot*>(data);
            GError* failure = nullptr;
            target->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &failure);
            if (failure) g_error_free(failure);
            // Set on failure too, so the wait below ends as soon as the callback has run. Whether
            // there is a picture is then decided by the null check on the surface.
            target->done = true;
        },
        &shot);
    // The callback is delivered by the main loop, which must be kept turning here; a plain
    // blocking wait would never see it.
    ASSERT_TRUE(pump_until([&] { return shot.done; }));
    ASSERT_NE(shot.surface, nullptr);
    const std::string path = std::string(folder) + "/" + name + ".png";
    // EXPECT and not ASSERT, so that the surface is still destroyed when the file can't be
    // written.
    EXPECT_EQ(cairo_surface_write_to_png(shot.surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_destroy(shot.surface);
}

// Returns false if the page never reaches the width, which the caller asserts on, because layout
// checks at a wrong width would prove nothing.
bool resize_to(WebKitWebView* view, int width) {
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    gtk_window_resize(window, width, 900);
    // A resize is only a request and takes effect later, so the page itself is asked for its inner
    // width until it agrees. A script that fails counts as not there yet and is tried again.
    return pump_until([&] {
        auto seen = run_page_script(view, "return window.innerWidth;");
        return seen.ok() && Json::parse(*seen).get<int>() == width;
    });
}

// An active Megalink event on the hurtig programme with start group 3 and three seated athletes.
constexpr const char* seed_event = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    eventDatabase.push({ id: '601', internalName: 'Vårhurtig', externalName: 'Vårhurtig 2026', active: true, type: 'field',
      date: '2026-05-17', time: '09:30', startGroupsEnabled: true, resultSource: 'megalink', courseTemplate: 'hurtig',
      megalinkEventId: 'abc', startGroups: [{ number: 3, start: '2026-05-17T09:30', capacity: 4 }] });
    const seat = (registrationId, name, place) => ({ registrationId, eventId: '601', name, id: registrationId.replace('r', '9'),
      club: 'Oslo Pistolklubb', exercise: 'Fin', event: 'Vårhurtig 2026', skillClass: '1', startGroup: 3, startPlace: place, startAssignedAt: 1 });
    registrationDatabase.push(seat('r1', 'Kari Nordmann', 1), seat('r2', 'Ola Berg', 2), seat('r3', 'Per Lund', 3));
    await quorvalindePersistSqliteState({ throwOnError: true });
    updateEventChoices();
    window.dispatchEvent(new Event(quorvalindePage.events.eventContextChanged));
    window.dispatchEvent(new Event(quorvalindePage.events.participantsChanged));
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="megalink"]').click();
    const until = async (test) => { for (let i = 0; i < 400 && !test(); i += 1) await new Promise((r) => setTimeout(r, 25)); return test(); };
    await until(() => document.getElementById('megalinkFolder').value !== '');
    await stevneMegalink.exportStartGroup(eventDatabase.find((event) => event.id === '601'), 3);
    return eventDatabase.find((event) => event.id === '601').megalinkExports['3'].exported;)JS";

// Waits up to 600 rounds of 25 ms, about 15 seconds, for the eighth cell of the three rows to read
// exactly as expected. The statuses are returned even when time runs out, so a failing comparison
// shows what the table really said.
constexpr const char* until_ready = R"JS(
    const until = async (test) => { for (let i = 0; i < 600 && !test(); i += 1) await new Promise((r) => setTimeout(r, 25)); return test(); };
    document.querySelector('header nav [data-view="results"]').click();
    const statuses = () => [...document.querySelectorAll('#megalinkResults .ml-receipt-row')].map((row) => row.children[7].textContent);
    await until(() => statuses().join() === 'Klar til godkjenning,Klar til godkjenning,Pågår');
    return statuses();)JS";

// The order matters: the notice appears once the approval is through, then the pending database
// write is awaited, and only then is the display view opened and read. The answer covers the
// notice, the stored results, the registrations that remain and the text on the board.
constexpr const char* approve = R"JS(
    const until = async (test) => { for (let i = 0; i < 600 && !test(); i += 1) await new Promise((r) => setTimeout(r, 25)); return test(); };
    document.getElementById('megalinkApprove').click();
    const notice = () => document.getElementById('megalinkResultNotice').textContent;
    await until(() => notice().includes('Resultatliste'));
    await sqliteWrite;
    document.querySelector('header nav [data-view="display"]').click();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const board = document.getElementById('display').innerText;
    return { notice: notice(), results: finalizedResults.map((result) => [result.resultId, result.points]),
             registrations: registrationDatabase.map((record) => record.registrationId),
             board: board.includes('Kari Nordmann') && board.includes('Ola Berg') && board.includes('564') };)JS";

// Shows `part` ("table", "detail" or "replay") in THEME and reports what is cut or overlaps.
constexpr const char* show = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${THEME}"]`).click();
    document.querySelector('dialog.ml-replay .ml-replay-close')?.click();
    document.querySelector('header nav [data-view="results"]').click();
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    await frame();
    const part = '${PART}';
    const expanded = document.querySelector('#megalinkResults .ml-receipt-row.ml-expanded');
    if (part === 'table' && expanded) expanded.querySelector('.ml-person').click();
    if (part !== 'table' && !expanded) document.querySelector('#megalinkResults .ml-receipt-row .ml-person').click();
    // The row opens or closes as the table is drawn again: wait for it rather than for one frame.
    const until = async (test) => { for (let i = 0; i < 400 && !test(); i += 1) await new Promise((r) => setTimeout(r, 25)); };
    await until(() => (part === 'table' ? !document.querySelector('#megalinkResults .ml-expanded') : document.querySelector('.ml-detail')));
    await frame();
    if (part === 'replay') {
      document.querySelector('.ml-enlarge').click();
      await until(() => document.querySelector('dialog.ml-replay[open] .ml-replay-play'));
      await frame();
      document.querySelector('.ml-replay-play').click();
      const status = () => document.querySelector('.ml-replay-status').textContent;
      for (let i = 0; i < 400 && !status().startsWith('Skudd 2 av 5'); i += 1) await new Promise((r) => setTimeout(r, 25));
    }
    const root = part === 'replay' ? document.querySelector('dialog.ml-replay')
      : part === 'detail' ? document.querySelector('.ml-detail') : document.getElementById('megalinkResults');
    root.scrollIntoView({ block: 'start' });
    // Clear of the header that stays at the top.
    if (part !== 'replay') window.scrollBy(0, -(document.querySelector('header').getBoundingClientRect().bottom + 8));
    await frame();
    const cut = [...root.querySelectorAll('button, th, td:not(.ml-detail-cell), .ml-shot, .ml-sum, .ml-status, option')]
      .filter((node) => node.getClientRects().length && node.scrollWidth > node.clientWidth + 1).map((node) => node.textContent.slice(0, 30));
    const box = root.getBoundingClientRect();
    const text = root.innerText;
    return { theme: document.documentElement.dataset.theme, cut, wide: box.right > window.innerWidth + 1,
             raw: /undefined|\[object Object\]|NaN/.test(text), status: part === 'replay' ? root.querySelector('.ml-replay-status').textContent : '' };)JS";

// The settings panel with the paused file of the recovery list "Lesing av resultatfiler".
constexpr const char* show_recovery = R"JS(
    document.querySelector('dialog.ml-replay .ml-replay-close')?.click();
    document.querySelector(`input[name="appearance-theme"][value="${THEME}"]`).click();
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="megalink"]').click();
    const until = async (test) => { for (let i = 0; i < 600 && !test(); i += 1) await new Promise((r) => setTimeout(r, 25)); return test(); };
    await until(() => document.querySelectorAll('#megalinkReading .ml-recovery-entry').length === 1);
    const box = document.getElementById('megalinkReading');
    box.scrollIntoView({ block: 'center' });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const cut = [...box.querySelectorAll('button, span, strong')].filter((node) => node.scrollWidth > node.clientWidth + 1).length;
    return { theme: document.documentElement.dataset.theme, cut,
             entry: [...box.querySelector('.ml-recovery-entry').children].map((child) => child.textContent) };)JS";

// Each marker occurs once in the script, so replacing the first match is enough. The part name
// becomes a plain string in the script, which compares it with "table", "detail" and "replay".
std::string with(const std::string& theme, const std::string& part) {
    std::string text = show;
    for (const auto& [marker, value] : {std::pair<std::string, std::string>{"${THEME}", theme}, {"${PART}", part}}) {
        const auto at = text.find(marker);
        if (at != std::string::npos) text.replace(at, marker.size(), value);
    }
    return text;
}

// A card of `count` series of five shots as ML-Leder writes it, with positions and times.
Json card(int lane, int count) {
    Json series = Json::array();
    // The same five values are used in every series: 10 + 9 + 9 + 10 + 9 = 47 points. A full card
    // of twelve series is therefore 12 × 47 = 564, the figure the test expects in the result list
    // and on the board.
    const int values[5] = {10, 9, 9, 10, 9};
    int total = 0;
    for (int number = 1; number <= count; ++number) {
        Json shots = Json::array();
        int points = 0;
        for (int shot = 0; shot < 5; ++shot) {
            // The fourth shot is the inner ten. It is written as "X" with C set to 1 but still
            // counts as ten in the sum, since the points are taken from the values and not from
            // the written mark.
            const bool inner = shot == 3;
            // The distance from the centre follows the value: 12 for the inner ten, 37.5 for the
            // other ten and 70 for a nine, so the drawn positions agree with the marks.
            const double distance = inner ? 12.0 : values[shot] == 10 ? 37.5 : 70.0;
            // Turning 1.9 radians per shot and 1.3 per series spreads the shots around the centre,
            // so they don't lie on top of each other in the pictures.
            const double angle = number * 1.3 + shot * 1.9;
            // Nr starts again in each series while Idx runs on through the card: the first shot of
            // series 2 has Nr 1 and Idx (2 - 1) × 5 + 0 + 1 = 6. Coordinates are rounded to one
            // decimal by scaling by ten and back. The times are 1.2, 2.8, 4.4, 6.0 and 7.6, and
            // the replay check relies on the second one.
            shots.push_back({{"Nr", shot + 1}, {"Idx", (number - 1) * 5 + shot + 1}, {"Vm", inner ? Json("X") : Json(values[shot])},
                             {"C", inner ? 1 : 0}, {"X", std::round(distance * std::cos(angle) * 10) / 10},
                             {"Y", std::round(distance * std::sin(angle) * 10) / 10}, {"T", 1.2 + shot * 1.6}});
            points += values[shot];
        }
        total += points;
        // Cen is fixed at 1 because each series holds exactly one inner ten; changing the shot
        // pattern means changing this as well.
        series.push_back({{"Ser", number}, {"Pts", points}, {"Cen", 1}, {"Shots", shots}});
    }
    // The start number is built for group 3 only: lane 1 gives 301 and lane 3 gives 303, matching
    // the seats in the seeded event.
    Json made = {{"FP", std::to_string(lane)}, {"Snr", 300 + lane}, {"Rem", ""}, {"Com", ""}, {"Series", series}};
    // Only a complete card of twelve series carries a total. The card with seven series goes
    // without one, as for an athlete who is still shooting.
    if (count == 12) made["Pts"] = total;
    return made;
}

}  // namespace

// The approval is done before the pictures, so the table, detail and replay are shown for a group
// where two athletes are approved and one is still shooting.
TEST(MegalinkReceiptWindow, AResultFileForAGroupIsApprovedIntoTheResultList) {
    TempFolder exchange{"quorvalinde-megalink-receipt"};
    auto fixture = std::make_unique<ShellFixture>();
    std::filesystem::create_directories(fixture->home().data_folder());
    // Has to be in place before the page loads its settings, since the seeding script waits for
    // the folder field to be filled before it exports.
    std::ofstream(fixture->home().data_folder() / "megalink-folder.json") << Json(exchange.path().string()).dump();
    WebKitWebView* view = fixture->view("main");
    ASSERT_TRUE(wait_for_page(view));
    // The script both seeds the event and exports the group, and its answer is the exported flag.
    // The result file is written only after this, so it always answers a group that has gone out.
    auto exported = run_page_script(view, seed_event);
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_EQ(*exported, "true");

    // Lanes 1 and 2 get full cards and lane 3 only seven series, which gives the table both kinds
    // of row: two ready for approval and one in progress.
    const Json file = {{"Typ", "Results"},
                       {"Event", Json::array({{{"Ecd", "abc"}, {"Eva", ""}, {"Pha", ""}, {"Stg", ""},
                                               {"Relay", Json::array({{{"Rel", 3}, {"Score", Json::array({card(1, 12), card(2, 12), card(3, 7)})}}})}}})}};
    std::ofstream(exchange.path() / "r-abc---r03.txt") << file.dump();
    auto ready = run_page_script(view, until_ready);
    ASSERT_TRUE(ready.ok()) << ready.error();
    EXPECT_EQ(Json::parse(*ready), Json({"Klar til godkjenning", "Klar til godkjenning", "Pågår"}));

    auto approved = run_page_script(view, approve);
    ASSERT_TRUE(approved.ok()) << approved.error();
    const auto outcome = Json::parse(*approved);
    EXPECT_EQ(outcome["notice"], "2 godkjente resultater er lagret i Resultatliste.");
    // Each result id is "megalink-" followed by the registration id, and both totals are 564 since
    // the two cards have the same values.
    EXPECT_EQ(outcome["results"], Json::parse(R"([["megalink-r1", 564], ["megalink-r2", 564]])"));
    // Approved athletes leave the list of registrations; the unfinished one on lane 3 must stay,
    // or the rest of that series could not be credited.
    EXPECT_EQ(outcome["registrations"], Json({"r3"}));
    EXPECT_EQ(outcome["board"], true);

    // The window is resized once per width, outside the theme and part loops, giving 2 × 2 × 3 =
    // 12 combinations. The narrow width is the one where cells and buttons are most likely to run
    // out of room.
    for (const int width : {1440, 1024}) {
        ASSERT_TRUE(resize_to(view, width));
        for (const std::string theme : {"light", "dark"}) {
            // The script closes an open replay and opens or collapses the row as the part
            // requires, so a round doesn't depend on what the previous one left. That is what
            // allows "table" to follow "replay" when the theme changes.
            for (const std::string part : {"table", "detail", "replay"}) {
                SCOPED_TRACE(part + " " + theme + " " + std::to_string(width));
                auto shown = run_page_script(view, with(theme, part));
                ASSERT_TRUE(shown.ok()) << shown.error();
                const auto seen = Json::parse(*shown);
                EXPECT_EQ(seen["theme"], theme);
                // The list holds the first 30 characters of each cut element, so a failure names
                // the cell or button and not just a number.
                EXPECT_EQ(seen["cut"], Json::array());
                // Set when the right edge of the part lies more than a pixel outside the window,
                // which the cut check would miss since it looks only at content inside each
                // element.
                EXPECT_EQ(seen["wide"], false);
                EXPECT_EQ(seen["raw"], false);
                // The script lets the replay run until the second shot is shown. Its time is 1.2 +
                // 1 × 1.6 = 2.8, written with a decimal comma and two decimals.
                if (part == "replay") { EXPECT_EQ(seen["status"], "Skudd 2 av 5 · 2,80 s"); }
                save_snapshot(view, "megalink-mottak-" + part + "-" + theme + "-" + std::to_string(width));
            }
        }
    }

    // A broken file for lane 3 is paused and listed with its stage and the button to read it again.
    std::ofstream(exchange.path() / "r-abc---r03#3.txt") << R"({"Typ":"Results",)";
    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        std::string script = show_recovery;
        // 8 is the length of the marker. The position isn't checked because this script is known
        // to contain it.
        script.replace(script.find("${THEME}"), 8, theme);
        auto shown = run_page_script(view, script);
        ASSERT_TRUE(shown.ok()) << shown.error();
        const auto seen = Json::parse(*shown);
        EXPECT_EQ(seen["theme"], theme);
        // Here the script returns a count of cut elements, unlike the list of texts that the
        // receipt script gives.
        EXPECT_EQ(seen["cut"], 0);
        // The children are compared in order: file name, where the file belongs, the reason, the
        // stage where reading stopped and the button. The second theme finds the same entry still
        // paused, so its wait ends at once.
        EXPECT_EQ(seen["entry"], Json::parse(R"(["r-abc---r03#3.txt", "Vårhurtig 2026 · Stevnenummer 601 · Startlag 3 · På pause",
            "Fila inneholder ikke gyldig JSON.", "Stoppet ved Tolking av JSON", "Les fil på nytt"])"));
        save_snapshot(view, "megalink-lesing-" + theme);
    }
}
