// Registrations in the real program: the GTK shell with its WebKitGTK page is started over a
// temporary HOME with three NSF athletes and two active events; the second event is chosen in
// "Velg stevne", three athletes are registered through the shooter search and "Legg til
// påmelding", and a second start over the same HOME (web storage emptied) shows them under
// "Aktive påmeldinger". When QUORVALINDE_SCREENSHOT_DIR names a folder, the view is photographed
// there in the light and the dark theme, with a KM/DM exercise chosen and with the removal dialog.
#include <gtest/gtest.h>
#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The second event is chosen, so a page that merely falls back on the first would be noticed. The
// searches use two last names and one id, and ArrowDown with Enter takes the first hit. The loop
// keeps each message before it compares the count, and stops at the first registration that added
// nothing, so the result shows which one failed. Writes are awaited again after a short timer, to
// catch one that was queued late. Web storage is emptied last, when those writes are done.
constexpr const char* register_three = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    await quorvalindeImportNsfAthletes([
      { id: '5001', firstName: 'Kari', lastName: 'Hansen', club: 'Moss PK' },
      { id: '5002', firstName: 'Ola', lastName: 'Nordmann', club: 'Oslo PK' },
      { id: '5003', firstName: 'Åse', lastName: 'Lien', club: 'Moss PK' },
    ]);
    const base = { organizer: 'Moss PK', time: '10:00', date: '14.10.2026', active: true, courseTemplate: 'field' };
    eventDatabase.push({ ...base, id: '3101', internalName: 'Vårstevne', externalName: 'Vårstevne' },
      { ...base, id: '3102', internalName: 'Høstpokalen', externalName: 'Høstpokalen', championship: true,
        districtChampionship: false, kmExercises: ['Grov'], dmExercises: [], championshipCircuitId: 'krets-ostfold' });
    persistEvents();
    updateEventPresentation();
    await quorvalindePersistSqliteState({ throwOnError: true });
    document.querySelector('nav [data-view="registration"]').click();
    const select = document.getElementById('eventNumber');
    select.value = '3102';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    const lookup = document.getElementById('shooterLookup');
    const messages = [];
    for (const [query, exercise] of [['hansen', 'Fin'], ['5002', 'Militær'], ['lien', 'Revolver']]) {
      lookup.focus();
      lookup.value = query;
      lookup.dispatchEvent(new Event('input', { bubbles: true }));
      for (const key of ['ArrowDown', 'Enter']) lookup.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      document.querySelector(`#exerciseChoices input[value="${exercise}"]`).click();
      const before = registrationDatabase.length;
      document.getElementById('add').click();
      messages.push(document.getElementById('registrationMessage').textContent);
      if (registrationDatabase.length !== before + 1) break;
      await new Promise((resolve) => setTimeout(resolve, 0));
      await sqliteWrite;
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
    await sqliteWrite;
    localStorage.clear();
    return { count: registrationDatabase.length, messages, load: sqliteLoadState };)JS";

// The view is opened first because innerText gives the text as rendered. Only the first two cells
// of each row are read; runs of white space become one space and the cells are joined with a bar,
// so layout line breaks do not matter to the comparison.
constexpr const char* read_back = R"JS(
    await window.quorvalindeStateReady;
    document.querySelector('nav [data-view="registration"]').click();
    return { rows: [...ensureActiveRegistrations().querySelectorAll('tr')].map((row) =>
               [...row.querySelectorAll('td')].slice(0, 2).map((cell) => cell.innerText.replace(/\s+/g, ' ').trim()).join(' | ')),
             chosen: document.getElementById('eventNumber').value };)JS";

// A long list in WebKit: 450 more registrations of the chosen event (in the page only) are
// drawn as a window of rows with spacers of the others' height, and the last row is drawn once
// the list's end is scrolled into view.
constexpr const char* long_list = R"JS(
    for (let index = 0; index < 450; index += 1) {
      registrationDatabase.push({ registrationId: `long-${index}`, eventId: '3102', name: `Skytter ${index}`, id: String(7000 + index),
        club: 'Moss PK', exercise: 'Fin', event: 'Høstpokalen' });
    }
    renderActiveRegistrations();
    const body = ensureActiveRegistrations();
    const rows = () => [...body.querySelectorAll('tr:not(.registration-list-spacer)')];
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    await frame();
    const rowHeight = rows()[0].getBoundingClientRect().height;
    const first = { rows: rows().length, height: Math.round(body.getBoundingClientRect().height), whole: Math.round(453 * rowHeight) };
    body.closest('table').scrollIntoView({ block: 'end' });
    let last = '';
    for (let tries = 0; tries < 100 && !last.includes('Skytter 449'); tries += 1) {
      await frame();
      last = rows().at(-1).cells[0].textContent;
    }
    const end = { rows: rows().length, last, firstShown: rows()[0].cells[0].textContent };
    return { first, end };)JS";

}  // namespace

// The first shell lives in an inner block so that it is gone before the second one opens the same
// HOME. The second then serves the rest of the test: the list checks, the long list and the
// pictures all work on the same page and build on the state left by the step before.
TEST(RegistrationRestart, ThreeAthletesRegisteredForTheChosenEventAreListedAfterARestart) {
    TempHome home;
    {
        auto first = std::make_unique<ShellStart>(home);
        ASSERT_TRUE(wait_for_page(first->view("main")));
        ASSERT_TRUE(wait_for_page(first->view("storskjerm")));
        auto made = run_page_script(first->view("main"), register_three);
        ASSERT_TRUE(made.ok()) << made.error();
        // The script's result is JSON text and has to be parsed before its fields can be compared.
        auto result = Json::parse(*made);
        EXPECT_EQ(result["count"], 3) << result.dump();
        // An empty message means the page had no objection. Had the second registration been
        // refused, the array would hold two entries and the count would be 1.
        EXPECT_EQ(result["messages"], Json::array({"", "", ""}));
        EXPECT_EQ(result["load"], "loaded");
        // The writes must have finished before the block ends and takes the shell with it, since
        // the second start depends on what they stored.
        ASSERT_TRUE(first->finish_writes().ok());
    }

    ShellStart second(home);
    ASSERT_TRUE(wait_for_page(second.view("main")));
    auto seen = run_page_script(second.view("main"), read_back);
    ASSERT_TRUE(seen.ok()) << seen.error();
    auto after = Json::parse(*seen);
    // The rows are expected in the order of registration. The part before the bar is the athlete's
    // cell with name, class, id and club; the part after it holds the exercise, the event and its
    // number.
    EXPECT_EQ(after["rows"], Json::array({
        "Kari Hansen Klasse: Ikke oppgitt 5001 · Moss PK | Fin Høstpokalen · Stevnenummer 3102",
        "Ola Nordmann Klasse: Ikke oppgitt 5002 · Oslo PK | Militær Høstpokalen · Stevnenummer 3102",
        "Åse Lien Klasse: Ikke oppgitt 5003 · Moss PK | Revolver Høstpokalen · Stevnenummer 3102",
    })) << after.dump();
    // The event chosen in the first start is still selected, without the second page having chosen
    // one.
    EXPECT_EQ(after["chosen"], "3102");

    // The script adds 450 registrations to the 3 stored ones, which makes 453. They stay in this
    // page, so the pictures further down show the long list too.
    auto long_seen = run_page_script(second.view("main"), long_list);
    ASSERT_TRUE(long_seen.ok()) << long_seen.error();
    auto windowed = Json::parse(*long_seen);
    // Fewer than 200 of 453 rows shows that only a part is drawn, and more than 10 that the part
    // is not nearly empty.
    EXPECT_LT(windowed["first"]["rows"].get<int>(), 200) << windowed.dump();
    EXPECT_GT(windowed["first"]["rows"].get<int>(), 10) << windowed.dump();
    // The spacers must stand in for the rows not drawn. With rows of 60 pixels the body would have
    // to be 453 x 60 = 27180 high. Both numbers are rounded, hence the slack of 2.
    EXPECT_NEAR(windowed["first"]["height"].get<double>(), windowed["first"]["whole"].get<double>(), 2.0) << windowed.dump();
    // The last index is 449. The script looks up to 100 times, two frames apart, and returns the
    // last text it saw, so a row that never comes fails here with that text in the output.
    EXPECT_NE(windowed["end"]["last"].get<std::string>().find("Skytter 449"), std::string::npos) << windowed.dump();
    // At the end of the list the first row must have been let go; a list that only grew while
    // scrolling would still begin with Kari Hansen.
    EXPECT_EQ(windowed["end"]["firstShown"].get<std::string>().find("Kari Hansen"), std::string::npos) << windowed.dump();

    // Without a requested folder the test ends with the checks above.
    if (auto folder = requested_screenshot_folder()) {
        for (auto theme : {"light", "dark"}) {
            // Picks an athlete and ticks Grov, the one KM exercise of event 3102. The callback of
            // an animation frame runs before that frame is painted, so waiting for a second one
            // lets the change reach the screen before the picture is taken. The same wait ends
            // several of the scripts below.
            std::string prepare = std::string("document.documentElement.setAttribute('data-theme', '") + theme + "');"
                + "document.querySelector('nav [data-view=\"registration\"]').click(); window.scrollTo(0, 0);"
                + "const lookup = document.getElementById('shooterLookup'); lookup.value = 'lien';"
                + "lookup.dispatchEvent(new Event('input', { bubbles: true }));"
                + "for (const key of ['ArrowDown', 'Enter']) lookup.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));"
                + "lookup.blur(); document.querySelector('#exerciseChoices input[value=\"Grov\"]').click();"
                + "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return 1;";
            ASSERT_TRUE(run_page_script(second.view("main"), prepare).ok());
            // A picture that cannot be saved is reported, but the others are still taken. A script
            // that fails ends the test, because the later pictures would show the wrong state.
            EXPECT_TRUE(save_page_snapshot(second.view("main"), *folder / (std::string("registration-") + theme + ".png")));
            // This search replaces the earlier one and stops after ArrowDown. Without Enter
            // nothing is picked, so the picture shows the hits with one marked.
            std::string search = "const lookup = document.getElementById('shooterLookup'); lookup.value = 'ha';"
                "lookup.dispatchEvent(new Event('input', { bubbles: true }));"
                "lookup.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));"
                "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return 1;";
            ASSERT_TRUE(run_page_script(second.view("main"), search).ok());
            EXPECT_TRUE(save_page_snapshot(second.view("main"), *folder / (std::string("registration-search-") + theme + ".png")));
            // Only the question is opened, for the second registration; nothing is confirmed, so
            // the list stays as it was for the pictures that follow.
            std::string dialog = "askRemoveRegistration(registrationDatabase[1]);"
                "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return 1;";
            ASSERT_TRUE(run_page_script(second.view("main"), dialog).ok());
            EXPECT_TRUE(save_page_snapshot(second.view("main"), *folder / (std::string("registration-remove-") + theme + ".png")));
            // The dialog is closed again so that it does not cover the next picture.
            ASSERT_TRUE(run_page_script(second.view("main"), "removeRegistrationDialog.close(); return 1;").ok());
            // Scrolls 12000 pixels past the start of the table, far from the first rows. Four
            // frames give the list time to draw the rows that belong at the new position.
            std::string middle = "document.querySelector('.registration-table').scrollIntoView({ block: 'start' }); window.scrollBy(0, 12000);"
                "for (let i = 0; i < 4; i += 1) await new Promise((resolve) => requestAnimationFrame(resolve)); return 1;";
            ASSERT_TRUE(run_page_script(second.view("main"), middle).ok());
            EXPECT_TRUE(save_page_snapshot(second.view("main"), *folder / (std::string("registration-long-") + theme + ".png")));
            // The event form with KM and DM ticked shows the exercise choices of each.
            std::string championships = "document.querySelector('nav [data-view=\"events\"]').click();"
                "for (const id of ['eventChampionshipInput', 'eventDistrictChampionshipInput']) {"
                "  const box = document.getElementById(id); if (box && !box.checked) box.click(); }"
                "document.getElementById('eventChampionshipInput').scrollIntoView({ block: 'start' }); window.scrollBy(0, -120);"
                "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return 1;";
            ASSERT_TRUE(run_page_script(second.view("main"), championships).ok());
            EXPECT_TRUE(save_page_snapshot(second.view("main"), *folder / (std::string("event-form-championships-") + theme + ".png")));
            // Clears the boxes so that the dark round finds the form as the light one did. Only
            // ticked boxes are clicked, since a click on an empty one would tick it.
            std::string untick = "for (const id of ['eventChampionshipInput', 'eventDistrictChampionshipInput']) {"
                "  const box = document.getElementById(id); if (box && box.checked) box.click(); } return 1;";
            ASSERT_TRUE(run_page_script(second.view("main"), untick).ok());
        }
    }
}
