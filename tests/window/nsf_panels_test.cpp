// The two NSF panels in the real program, in both themes: "NSF-terminliste" showing a club's
// stored calendar while the page is offline (rows in order under their column heads, one row
// opened to its facts and description), and "NSF-registerdemo" after a full run of the
// simulated register update. With QUORVALINDE_SCREENSHOT_DIR set the panels are also saved,
// for a person to look at.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// A stored calendar of six events around today for the signed-in club, the page offline, the
// panel shown with its first row opened. The event dates follow today, so the view reads the
// same on every day of the year.
constexpr const char* show_calendar = R"JS(
    await window.quorvalindeStateReady;
    Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => false });
    const day = 86400000;
    const at = (days, hour) => { const moment = new Date(Date.now() + days * day); moment.setUTCHours(hour, 0, 0, 0); return moment.toISOString(); };
    const event = (id, days, hour, title, facility, type) => ({ id, title, startDate: at(days, hour), organizationName: 'Bergli Pistolklubb',
      organizationId: 'org-bergli', facilityName: facility, competitionTypeName: type, applicationType: 1, applicableForClassification: true,
      registrationEndDate: at(days - 3, 20) });
    const items = [
      event('e1', 6, 8, 'Vårstevnet på Bergli', 'Bergli skytebane', 'Åpent stevne'),
      event('e2', 20, 9, 'Felthurtig 2', 'Bergli skytebane', 'Klubbstevne'),
      event('e3', 20, 9, 'Felthurtig 10', 'Bergli skytebane', 'Klubbstevne'),
      event('e4', 41, 7, 'Kretsmesterskap bane – en lang tittel som må få plass uten å flyte over', 'Åsland innendørsanlegg', 'Kretsmesterskap'),
      event('e5', -12, 8, 'Vinterkarusellen', '', 'Treningsstevne'),
      event('e6', -40, 10, 'Nyttårsskyting', 'Bergli skytebane', 'Klubbstevne'),
    ];
    const detail = (number, description) => ({ competitionNumber: number, organizationId: 'org-bergli', applicationType: 1,
      applicableForClassification: true, description, disciplineIds: ['8058ce1c-fd4c-41d1-ad35-72db3f9b6c2e', '13062da9-6280-41ab-9dd5-e7bf3aa00704'] });
    const details = [['e1', detail('2026104411', '<p>Velkommen til <b>vårstevnet</b>.</p><p>Kafé og premieutdeling etter siste lag.</p>')],
      ['e2', detail('2026104522', '')], ['e3', detail('2026104533', '')], ['e5', detail('2026100907', '<p>Karusell</p>')]];
    // The club's calendar as the NSF feature holds it.
    quorvalindePage.storedSetting('quorvalinde-nsf-club-calendars-v1').write([{ clubId: '31001', organizer: 'org-bergli',
      fetchedAt: at(-1, 6), items, details }]);
    window.quorvalindeClubSession = Object.freeze({ get: () => ({ clubId: '31001', clubName: 'Bergli Pistolklubb', online: false }), expire() {} });
    document.querySelector('header nav [data-view="events"]').click();
    document.querySelector('.events-menu [data-event-panel="nsfClubCalendar"]').click();
    const select = document.getElementById('nsfCalendarView');
    select.value = 'all';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    const first = document.querySelector('.nsf-calendar-row details');
    first.open = true;
    first.dispatchEvent(new Event('toggle'));
    window.scrollTo(0, 0);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const heads = [...document.querySelectorAll('.nsf-calendar-head > span')].map((cell) => cell.getBoundingClientRect().left);
    const cells = [...document.querySelectorAll('.nsf-calendar-row:nth-of-type(3) summary > span')].map((cell) => cell.getBoundingClientRect().left);
    const misaligned = heads.filter((left, index) => Math.abs(left - cells[index]) > 2).length;
    const overflowing = [...document.querySelectorAll('.nsf-calendar-row')].filter((row) => row.scrollWidth > row.clientWidth + 1).length;
    return { rows: document.querySelectorAll('.nsf-calendar-row').length, misaligned, overflowing,
             status: document.getElementById('nsfCalendarStatus').textContent.replace(/fra .*$/, 'fra …'),
             refreshDisabled: document.getElementById('nsfCalendarRefresh').disabled,
             numbers: [...document.querySelectorAll('.nsf-calendar-number')].map((cell) => cell.textContent),
             facts: document.querySelectorAll('.nsf-calendar-row details[open] .nsf-calendar-facts dt').length };)JS";

// Runs the register update to its end and shows the whole log.
constexpr const char* run_demo = R"JS(
    document.querySelector('header nav [data-view="settings"]').click();
    const toggle = document.querySelector('[aria-controls="localAthletesSubmenu"]');
    if (toggle.getAttribute('aria-expanded') !== 'true') toggle.click();
    document.querySelector('.settings-menu [data-setting="nsfRegisterUpdateDemo"]').click();
    const panel = document.getElementById('nsfRegisterUpdateDemo');
    const summary = () => panel.querySelector('.nsf-demo-summary').textContent;
    if (!summary().startsWith('Oppdateringen er ferdig')) {
      [...panel.querySelectorAll('.nsf-demo-actions button')].find((button) => button.textContent === 'Start oppdatering').click();
      await new Promise((resolve) => {
        const check = () => (summary().startsWith('Oppdateringen er ferdig') ? resolve() : setTimeout(check, 50));
        check();
      });
    }
    const filter = document.getElementById('nsfDemoFilter');
    filter.value = 'all';
    filter.dispatchEvent(new Event('change', { bubbles: true }));
    window.scrollTo(0, 0);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const cut = [...panel.querySelectorAll('.nsf-demo-stage, .nsf-demo-actions button')].filter((box) => box.scrollWidth > box.clientWidth + 1).length;
    return { summary: summary(), logRows: panel.querySelectorAll('.nsf-demo-log tbody tr').length, cut,
             retry: [...panel.querySelectorAll('.nsf-demo-actions button')].map((button) => button.textContent).pop() };)JS";

// Goes through the page's own theme control and reads back the attribute on the root element, so
// the answer tells whether the choice took effect. THEME is a placeholder, and the script is not
// usable until theme_script has filled it in.
constexpr const char* choose_theme = R"JS(
    document.querySelector('input[name="appearance-theme"][value="THEME"]').click();
    return document.documentElement.dataset.theme;)JS";

// Swaps the first THEME, five characters long, for the wanted value: "dark" gives value="dark" in
// the selector. If the placeholder were renamed in the script, find would give npos and replace
// would throw.
std::string theme_script(const std::string& theme) {
    std::string text = choose_theme;
    text.replace(text.find("THEME"), 5, theme);
    return text;
}

}  // namespace

// Both themes run in the same page, so the scripts have to stand being run twice. The calendar
// script writes the same stored calendar again, and the demo script sees that the update is
// already finished and goes straight to reading the log.
TEST(NsfPanels, TheCalendarAndTheRegisterDemoReadCleanlyInBothThemes) {
    auto fixture = std::make_unique<ShellFixture>();
    WebKitWebView* view = fixture->view("main");
    ASSERT_TRUE(wait_for_page(view));
    const auto folder = requested_screenshot_folder();

    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        auto themed = run_page_script(view, theme_script(theme));
        ASSERT_TRUE(themed.ok()) << themed.error();
        // Script answers arrive as JSON text, so a string comes with its quotes around it.
        EXPECT_EQ(*themed, "\"" + theme + "\"");

        auto calendar = run_page_script(view, show_calendar);
        ASSERT_TRUE(calendar.ok()) << calendar.error();
        auto shown = Json::parse(*calendar);
        // The view is set to "all", so the two events that lie in the past count along with the
        // four to come.
        EXPECT_EQ(shown["rows"], 6);
        // Compares the left edge of each column head with the cell under it in the third row and
        // counts those more than 2 px apart.
        EXPECT_EQ(shown["misaligned"], 0) << "the column heads stand off their columns";
        EXPECT_EQ(shown["overflowing"], 0);
        // The page's text goes on with a time that changes from run to run; the script replaces
        // what follows "fra" with an ellipsis before answering.
        EXPECT_EQ(shown["status"], "6 stevner · Lagret visning fra …");
        // The page has been told it is offline, so there is nothing to refresh from.
        EXPECT_EQ(shown["refreshDisabled"], true);
        // The numbers reveal the row order. Coming events stand first, nearest first, then past
        // ones with the latest first: 12 days ago before 40. The second and third start at the
        // same time, and "Felthurtig 2" precedes "Felthurtig 10", which plain text order would
        // turn round. The dashes are the two events stored without details, the fourth and the
        // sixth.
        EXPECT_EQ(shown["numbers"], Json::parse(R"(["2026104411","2026104522","2026104533","–","2026100907","–"])"));
        // Counts the fact labels inside opened rows, so it also shows that the first row did open.
        EXPECT_EQ(shown["facts"], 6);
        if (folder) {
            EXPECT_TRUE(save_page_snapshot(view, *folder / ("nsf-terminliste-" + theme + ".png")));
        }
        // Moves the page from the events view to the settings, so the calendar has to be checked
        // and photographed before this.
        auto demo = run_page_script(view, run_demo);
        ASSERT_TRUE(demo.ok()) << demo.error();
        auto ran = Json::parse(*demo);
        // The three counts have to agree with the rest of the panel: 6 + 7 + 2 makes the 15 log
        // rows expected next, and the 2 failures return in the label of the retry button.
        EXPECT_EQ(ran["summary"], "Oppdateringen er ferdig · 6 oppdatert · 7 uendret · 2 mislyktes.");
        EXPECT_EQ(ran["logRows"], 15);
        // Counts stage boxes and buttons whose content is wider than they are, with one pixel
        // allowed for rounding.
        EXPECT_EQ(ran["cut"], 0);
        // Read from the last button in the panel's action row, so its position is checked along
        // with its text.
        EXPECT_EQ(ran["retry"], "Prøv mislykkede på nytt (2)");
        if (folder) {
            EXPECT_TRUE(save_page_snapshot(view, *folder / ("nsf-registerdemo-" + theme + ".png")));
        }
    }
}
