// Result entry in the real program: the GTK shell with its WebKitGTK page is started over a
// temporary HOME with a Norgesfelt event and a PPC event and one registration in each; the
// Norgesfelt card is filled (with a deduction) and finalized, the PPC tally card is counted out
// and finalized, and a second start over the same HOME (web storage emptied) finds both results
// and no registration left. When QUORVALINDE_SCREENSHOT_DIR names a folder, every card layout
// (field, T-96, series, points, PPC per part, PPC tallies, the rapid-fire card) is photographed
// there in the light and the dark theme at 1440 and 1024 pixels wide.
#include <gtest/gtest.h>
#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Events, registrations and the page helpers the steps below share.
constexpr const char* seed = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    const repeat = (count, value) => Array(count).fill(value);
    const base = { organizer: 'Moss PK', time: '10:00', date: '14.10.2026', active: true };
    const norgesfelt = { holdCount: 8,
      standard: { hits: repeat(8, 6), targets: [6, 6, 5, 3, 2, 5, 3, 6], zones: repeat(8, 6) },
      special: { hits: repeat(8, 5), targets: [2, 5, 5, 3, 2, 5, 3, 5], zones: repeat(8, 5) } };
    eventDatabase.push(
      { ...base, id: '4101', internalName: 'Vårfelt', externalName: 'Vårfelt', courseTemplate: 'norgesfelt', courseSnapshot: norgesfelt },
      { ...base, id: '4102', internalName: 'PPC-cup', externalName: 'PPC-cup', courseTemplate: 'ppc' },
      { ...base, id: '4103', internalName: 'T-96 Moss', externalName: 'T-96 Moss', courseTemplate: 't-96' },
      { ...base, id: '4104', internalName: 'Hurtigpistol', externalName: 'Hurtigpistol', courseTemplate: 'hurtig' },
      { ...base, id: '4105', internalName: 'Mix-200', externalName: 'Mix-200', courseTemplate: 'mix-200',
        courseSnapshot: { holdCount: 8, all: { points: repeat(8, 25) } } },
      { ...base, id: '4106', internalName: 'PPC nettbrett', externalName: 'PPC nettbrett', courseTemplate: 'ppc', resultSource: 'tablet' });
    persistEvents();
    updateEventPresentation();
    const person = (registrationId, eventId, name, id, exercise) => ({ registrationId, eventId, name, id, club: 'Moss PK', exercise,
      event: eventDatabase.find((item) => item.id === eventId).internalName });
    registrationDatabase.push(
      person('w-field', '4101', 'Kari Hansen', '5001', 'Fin'),
      person('w-ppc', '4102', 'Ola Nordmann', '5002', 'P1 · Revolver 1500'),
      person('w-t96', '4103', 'Åse Lien', '5003', 'Fin'),
      person('w-hurtig', '4104', 'Per Dal', '5004', 'Fin'),
      person('w-mix', '4105', 'Liv Berg', '', 'Mix-200'),
      person('w-parts', '4106', 'Eli Moe', '5006', 'P1 · Revolver 1500'));
    persistRegistrations();
    renderActiveRegistrations();
    await quorvalindePersistSqliteState({ throwOnError: true });
    return { load: sqliteLoadState };)JS";

// Page helpers, put in front of each step that types into the card.
const std::string helpers = R"JS(
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const open = async (registrationId) => {
      document.querySelector('nav [data-view="registration"]').click();
      ensureActiveRegistrations().querySelector(`button[data-registration-id="${registrationId}"]`).click();
      await frame();
    };
    const fill = (selector, value) => {
      const input = document.querySelector(`#rounds ${selector}`);
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const field = (metric, hold, value) => fill(`input[data-metric="${metric}"][data-hold="${hold}"]`, value);
    const finalize = async () => {
      document.getElementById('finish').click();
      for (let turn = 0; turn < 200 && !document.getElementById('registration').classList.contains('active'); turn += 1) {
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      await new Promise((resolve) => setTimeout(resolve, 0));
      await sqliteWrite;
    };
)JS";

// Joined from the helpers when the program starts, which works because they are defined earlier in
// the same source file. The field card gets hits, targets and zones for eight holds, and the
// deduction is typed without choosing a hold. Each PPC part takes its shot count from the max of
// its X input and splits it over X, 10 and 9 so that nothing is left over: 10 shots would give 4,
// 3 and 3. Totals and the validation message are read before finalizing, while the card is still
// open.
const std::string enter_and_finalize = helpers + R"JS(
    await open('w-field');
    const holds = [[6, 4, 5], [5, 5, 3], [6, 3, 4], [4, 3, 2], [6, 2, 6], [5, 5, 1], [3, 3, 3], [6, 6, 6]];
    holds.forEach(([hits, targets, zones], hold) => {
      field('hits', hold, String(hits));
      field('targets', hold, String(targets));
      field('zones', hold, String(zones));
    });
    const amount = document.getElementById('norgesfeltDeductionPoints');
    amount.value = '2';
    amount.dispatchEvent(new Event('input', { bubbles: true }));
    const fieldTotal = document.getElementById('totalPoints').textContent;
    const deductionCell = document.querySelector('#rounds td.points[data-hold="0"]').textContent;
    await finalize();

    await open('w-ppc');
    const parts = [...document.querySelectorAll('#rounds thead th')].length - 3;
    for (let part = 0; part < parts; part += 1) {
      const shots = Number(document.querySelector(`#rounds .ppc-count[data-part="${part}"][data-row="X"]`).max);
      fill(`.ppc-count[data-part="${part}"][data-row="X"]`, String(Math.ceil(shots / 3)));
      fill(`.ppc-count[data-part="${part}"][data-row="10"]`, String(Math.floor(shots / 3)));
      fill(`.ppc-count[data-part="${part}"][data-row="9"]`, String(shots - Math.ceil(shots / 3) - Math.floor(shots / 3)));
    }
    const ppcTotal = document.getElementById('totalPoints').textContent;
    const ppcMessage = document.getElementById('resultValidation').textContent;
    await finalize();
    await new Promise((resolve) => setTimeout(resolve, 20));
    await sqliteWrite;
    localStorage.removeItem('quorvalinde-finalized-results-v1');
    localStorage.removeItem('quorvalinde-registrations-v1');
    return { fieldTotal, deductionCell, ppcTotal, ppcMessage, results: finalizedResults.length,
             left: registrationDatabase.map((entry) => entry.registrationId) };)JS";

// Reads the state the page has loaded by itself, without entering anything. The pattern checks
// only the shape of a result id, "r-" followed by 36 hexadecimal digits or dashes, since the id
// differs from run to run. Missing deductions become null so that every result gives an array of
// six values, which the test addresses by position.
constexpr const char* read_back = R"JS(
    await window.quorvalindeStateReady;
    document.querySelector('nav [data-view="registration"]').click();
    return { results: finalizedResults.map((result) => [result.name, result.exercise, result.points, result.zones,
               result.fieldDeductions || null, /^r-[0-9a-f-]{36}$/.test(result.resultId)]),
             recent: [...ensureRecentResults().querySelectorAll('tr')].map((row) => row.cells[3].textContent),
             left: registrationDatabase.map((entry) => entry.registrationId) };)JS";

// Resizes the main window to `width` pixels and waits until the page has the new width.
bool resize_main_window(WebKitWebView* view, int width) {
    // For a widget that is not inside a window, GTK returns the topmost widget it finds, so the
    // type is checked before the casts below.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (!GTK_IS_WINDOW(top)) return false;
    // A maximized window keeps its size whatever is asked for, so it is restored first.
    gtk_window_unmaximize(GTK_WINDOW(top));
    gtk_window_resize(GTK_WINDOW(top), width, 1000);
    // The resize takes effect later, so the page is asked until it reports the width or ten
    // seconds have passed. The script's answer is JSON text, and a whole number is written there
    // as its plain digits, so 1440 can be compared as "1440" without parsing.
    return pump_until([&] {
        auto seen = run_page_script(view, "return window.innerWidth;");
        return seen.ok() && *seen == std::to_string(width);
    }, std::chrono::seconds(10));
}

// One card picture: the name goes into the file name and the failure message, and prepare is the
// script that brings the page into the state to photograph. The name is a bare pointer, so it must
// point to text that outlives the layout, as the literals below do.
struct Layout {
    const char* name;
    std::string prepare;
};

// The scripts call open, fill and field, so they run only with the helpers put in front. Most
// cards are left partly filled, and some values lie above the seeded course: 7 hits where a hold
// has 6 or 5, and 30 points where it has 25. The scripts for w-field-2 and w-ppc-2 need the
// registrations that the test adds before its picture loop. The rapid-fire card is drawn from
// literal data into an element of its own, so it needs no registration.
std::vector<Layout> layouts() {
    // Shared ending for the layouts seen from the top of the page. The DSQ and rapid-fire layouts
    // scroll to another place and therefore bring their own ending.
    const std::string top = "window.scrollTo(0, 0); await frame(); return 1;";
    return {
        {"field", "await open('w-field-2'); [[6, 4, 5], [5, 5, 3], [6, 3, 4], [7, 3, 2]].forEach(([h, t, z], hold) => {"
                  " field('hits', hold, String(h)); field('targets', hold, String(t)); field('zones', hold, String(z)); });"
                  "const amount = document.getElementById('norgesfeltDeductionPoints'); amount.value = '2';"
                  "amount.dispatchEvent(new Event('input', { bubbles: true }));" + top},
        {"t96", "await open('w-t96'); [[5, 4, 3], [6, 5, 2], [4, 4, 4]].forEach(([h, t, z], hold) => {"
                " field('hits', hold, String(h)); field('targets', hold, String(t)); field('zones', hold, String(z)); });" + top},
        {"series", "await open('w-hurtig'); ['48', '50', '47', '49', '45', '44'].forEach((value, hold) => field('points', hold, value));" + top},
        {"points", "await open('w-mix'); ['24', '25', '22', '23', '30'].forEach((value, hold) => field('points', hold, value));" + top},
        {"ppc-parts", "await open('w-parts'); field('points', 0, '118'); field('zones', 0, '7'); field('points', 1, '95'); field('zones', 1, '12');" + top},
        {"ppc-tallies", "await open('w-ppc-2'); fill('.ppc-count[data-part=\"0\"][data-row=\"X\"]', '7'); fill('.ppc-count[data-part=\"0\"][data-row=\"10\"]', '4');"
                        "fill('.ppc-count[data-part=\"0\"][data-row=\"9\"]', '1'); fill('.ppc-count[data-part=\"1\"][data-row=\"X\"]', '9');" + top},
        {"status-dsq", "await open('w-t96'); field('hits', 0, '5'); document.querySelector('#scoreCard .result-status[data-status=\"DSQ\"]').click();"
                       "const cause = document.getElementById('dsqCause'); cause.value = '§ 6.2'; cause.dispatchEvent(new Event('input', { bubbles: true }));"
                       "document.getElementById('save').click(); await new Promise((resolve) => setTimeout(resolve, 50)); await sqliteWrite;"
                       "document.querySelector('.drafts-card').scrollIntoView({ block: 'end' }); await frame(); return 1;"},
        {"rapid-fire", "document.querySelector('nav [data-view=\"results\"]').click(); const holder = document.createElement('div');"
                       "holder.id = 'rapidFireShot'; holder.style.maxWidth = '720px'; holder.style.marginBottom = '18px';"
                       "document.getElementById('scoreCard').before(holder);"
                       "stevneHurtigCard.render(holder, { name: 'Per Dal', club: 'Moss PK', lane: 4, exercise: 'Hurtig', classCode: 'V55', inner: 6,"
                       " scores: [48, 50, 47, 49, 45, 44, 46, 43, 40, 38, null, null],"
                       " shots: [['X', 10, 10, 9, 9], [10, 10, 10, 10, 10], [9, 'X', 9, 9, 10], [10, 10, 10, 9, 10]],"
                       " deviations: [null, 'Serien ble lest på nytt'], unshot: [null, null, null, null, null, null, null, null, null, null, 'Våpenfeil'],"
                       " correctionMarks: [{ shots: [2], total: true }] });"
                       "window.scrollTo(0, holder.getBoundingClientRect().top + window.scrollY - document.querySelector('body > header').offsetHeight - 16);"
                       "await frame(); return 1;"},
    };
}

}  // namespace

// The first shell seeds, enters and finalizes; the second only reads, until pictures are asked
// for. Seeding must come before entry, because the cards are opened through the registrations it
// creates. The home outlives both shells, and the first is gone before the second starts.
TEST(ScoreCardRestart, NorgesfeltAndPpcCardsFinalizedAreFoundAfterARestart) {
    TempHome home;
    {
        auto first = std::make_unique<ShellStart>(home);
        ASSERT_TRUE(wait_for_page(first->view("main")));
        ASSERT_TRUE(wait_for_page(first->view("storskjerm")));
        auto seeded = run_page_script(first->view("main"), seed);
        ASSERT_TRUE(seeded.ok()) << seeded.error();
        EXPECT_EQ(Json::parse(*seeded)["load"], "loaded");
        // A separate script from the seeding, so a failure shows which of the two stages broke. It
        // works on the page state the seed script left behind.
        auto made = run_page_script(first->view("main"), enter_and_finalize);
        ASSERT_TRUE(made.ok()) << made.error();
        auto entered = Json::parse(*made);
        // Holds: 10, 10, 9, 7, 8, 10, 6, 12 = 72, with 2 taken off hold 1.
        EXPECT_EQ(entered["fieldTotal"], "70") << entered.dump();
        // The first hold has 6 hits and 4 targets, which is 10, and the deduction of 2 leaves 8;
        // the cell shows both numbers.
        EXPECT_EQ(entered["deductionCell"], "8 (−2)");
        // An empty message belongs to tallies that use up every shot of each part.
        EXPECT_EQ(entered["ppcMessage"], "");
        EXPECT_EQ(entered["results"], 2);
        // Finalizing takes out w-field and w-ppc; the other four stay in the order they were
        // seeded.
        EXPECT_EQ(entered["left"], Json::array({"w-t96", "w-hurtig", "w-mix", "w-parts"}));
        // Must succeed before the block ends and the shell is destroyed, as the second start reads
        // what these writes leave in HOME.
        ASSERT_TRUE(first->finish_writes().ok());
    }

    ShellStart second(home);
    ASSERT_TRUE(wait_for_page(second.view("main")));
    auto seen = run_page_script(second.view("main"), read_back);
    ASSERT_TRUE(seen.ok()) << seen.error();
    auto after = Json::parse(*seen);
    // The size is asserted because the lines below index into both results.
    ASSERT_EQ(after["results"].size(), 2u) << after.dump();
    // The 70 points are stored with the deduction already taken off, and the deduction is also
    // kept per hold, with 2 on the first. The zones are untouched by it: 5 + 3 + 4 + 2 + 6 + 1 + 3
    // + 6 = 30. Results come back in the order they were finalized.
    EXPECT_EQ(after["results"][0], Json::array({"Kari Hansen", "Fin", 70, 30, Json::array({2, 0, 0, 0, 0, 0, 0, 0}), true}));
    EXPECT_EQ(after["results"][1][0], "Ola Nordmann");
    // Position 5 is the outcome of the id pattern, so this result too has kept a well-formed id.
    EXPECT_EQ(after["results"][1][5], true);
    EXPECT_EQ(after["left"], Json::array({"w-t96", "w-hurtig", "w-mix", "w-parts"}));
    // The list of recent results is drawn from the restored results as well, with one row for
    // each.
    EXPECT_EQ(after["recent"].size(), 2u);

    // The checks of the restart are finished here, so the registrations and drafts made for the
    // pictures cannot disturb them.
    if (auto folder = requested_screenshot_folder()) {
        // Two fresh registrations for the finished cards' layouts.
        ASSERT_TRUE(run_page_script(second.view("main"),
            "registrationDatabase.push({ registrationId: 'w-field-2', eventId: '4101', name: 'Kari Hansen', id: '5001', club: 'Moss PK',"
            " exercise: 'Grov', event: 'Vårfelt' }, { registrationId: 'w-ppc-2', eventId: '4102', name: 'Ola Nordmann', id: '5002',"
            " club: 'Moss PK', exercise: 'P1 · Revolver 1500', event: 'PPC-cup' }); renderActiveRegistrations(); return 1;").ok());
        // The layouts run four times in the same page, for two widths and two themes, so each
        // script has to cope with what earlier rounds have left there.
        for (int width : {1440, 1024}) {
            ASSERT_TRUE(resize_main_window(second.view("main"), width));
            for (auto theme : {"light", "dark"}) {
                // Set once per theme, since the layout scripts change the page without reloading
                // it and the attribute stays in place.
                ASSERT_TRUE(run_page_script(second.view("main"),
                    std::string("document.documentElement.setAttribute('data-theme', '") + theme + "'); return 1;").ok());
                for (const auto& layout : layouts()) {
                    // Each script runs on its own, so the helpers must be sent along every time;
                    // their constants do not carry over from one run to the next.
                    auto shown = run_page_script(second.view("main"), helpers + layout.prepare);
                    ASSERT_TRUE(shown.ok()) << layout.name << ": " << shown.error();
                    // Gives names such as score-card-field-light-1440.png, so no round overwrites
                    // the pictures of another.
                    const auto name = std::string("score-card-") + layout.name + "-" + theme + "-" + std::to_string(width) + ".png";
                    EXPECT_TRUE(save_page_snapshot(second.view("main"), *folder / name));
                    // Returns the page to a neutral state before the next layout. The optional
                    // call is needed because only the rapid-fire layout creates that element.
                    ASSERT_TRUE(run_page_script(second.view("main"),
                        "document.getElementById('rapidFireShot')?.remove(); clearResultSelection(); return 1;").ok());
                }
                // The recent results are on the registration view, so the view is changed after
                // the last card. Scrolling to the top first gives the same starting point each
                // time, and the two frames let the new view be drawn before the picture.
                ASSERT_TRUE(run_page_script(second.view("main"),
                    "document.querySelector('nav [data-view=\"registration\"]').click(); window.scrollTo(0, 0);"
                    "document.querySelector('.recent-results-card').scrollIntoView({ block: 'end' });"
                    "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return 1;").ok());
                EXPECT_TRUE(save_page_snapshot(second.view("main"),
                    *folder / (std::string("recent-results-") + theme + "-" + std::to_string(width) + ".png")));
            }
        }
    }
}
