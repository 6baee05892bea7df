// The athlete register's views in the real program with a few hundred athletes, in both themes:
// "Utøverregister" with its list, the details opened under an entry, "Klubboversikt" and the
// settings panel "Lokale utøvere" (both lists drawn as they are first shown). The
// test checks that rows and cards are laid out without overlap or cut text; with
// QUORVALINDE_SCREENSHOT_DIR set it also saves what the window shows, for a person to look at.
#include <gtest/gtest.h>
#include <cairo.h>

#include <memory>
#include <cstdlib>
#include <string>

#include "requested_snapshot.hpp"
#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Three hundred imported athletes in twelve clubs, some of them from inrX, and two manual ones.
constexpr const char* fill_register = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    const first = ['Ola', 'Kari', 'Per', 'Åse', 'Nils', 'Ingrid', 'Lars', 'Marit', 'Øystein', 'Siri'];
    const last = ['Nordmann', 'Hansen', 'Berg', 'Øvrebø', 'Dahl', 'Aas', 'Lie', 'Strand', 'Haugen', 'Bakken'];
    const clubs = ['Bergli Pistolklubb', 'Varden Pistollag', 'Moss Skytterlag', 'Øvre Eiker Pistolklubb',
      'Sandvika Skytterklubb', 'Tromsø Pistolklubb', 'Larvik Pistolklubb', 'Ås Skytterlag', 'Kongsberg Pistolklubb',
      'Hamar Pistolklubb', 'Drammen Skytterlag', 'Bodø Pistolklubb'];
    const people = [];
    for (let index = 0; index < 300; index += 1) {
      const club = index % clubs.length;
      people.push({ id: String(100000 + index), firstName: first[index % 10], lastName: `${last[(index * 7) % 10]}${index > 99 ? '-' + last[index % 10] : ''}`,
        club: clubs[club], clubId: String(3100 + club), place: clubs[club].split(' ')[0], phone: '99 99 99 99',
        ...(index % 25 === 0 ? { source: 'inrx', inrxClassifications: [{ exercise: 'Grovpistol', classification: 'B', disciplineId: 'D-G' },
          { exercise: 'Finpistol', classification: 'A', disciplineId: 'D-F' }] } : {}) });
    }
    await quorvalindeImportNsfAthletes(people);
    quorvalindePage.storedSetting('quorvalinde-clubs-v1').write([
      { name: 'Bergli Pistolklubb', place: 'Bergli', circuitId: 'krets-oslo', test: true, clubId: '3100',
        address: 'Skytterveien 1', email: 'post@bergli.example', leader: 'Kari Leder' }]);
    for (const lastName of ['Lokal', 'Uten-ID']) {
      await athleteRegisterOperations.createManual({ firstName: 'Test', lastName, club: 'Bergli Pistolklubb' });
    }
    await sqliteWrite;
    return athleteRecords.length;)JS";

// Switches the theme and shows the register with the details of an inrX athlete open.
constexpr const char* show_register = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${THEME}"]`).click();
    document.querySelector('header nav [data-view="athletes"]').click();
    const rows = [...document.querySelectorAll('#athletes .athlete-row')];
    const row = rows.find((candidate) => candidate.textContent.includes('INRX'));
    if (row.getAttribute('aria-expanded') !== 'true') row.click();
    row.scrollIntoView({ block: 'start' });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const overlaps = rows.slice(0, 30).filter((candidate) => {
      const name = candidate.querySelector('strong').getBoundingClientRect();
      const tags = candidate.querySelector('.athlete-status-tags').getBoundingClientRect();
      return name.right > tags.left && name.bottom > tags.top;
    }).length;
    return { theme: document.documentElement.dataset.theme, rows: rows.length, overlaps,
             detailsUnderEntry: document.getElementById('athleteDetails').parentElement === row.parentElement,
             classRows: document.querySelectorAll('#athleteDetails tr[data-discipline-id]').length };)JS";

// Opens the club overview from whatever view is showing and counts the cards and those whose
// content is wider than their box. The submenu is clicked only when it is closed, because a click
// on an open one would shut it, and the second theme's pass may find it still open. Scrolling to
// the top gives both themes the same starting point for the snapshot. The nested animation frames
// let one frame be drawn first, so the measurements and the picture show the finished layout.
constexpr const char* show_clubs = R"JS(
    document.querySelector('header nav [data-view="settings"]').click();
    const toggle = document.querySelector('[aria-controls="statisticsSubmenu"]');
    if (toggle.getAttribute('aria-expanded') !== 'true') toggle.click();
    document.querySelector('.settings-menu [data-setting="clubs"]').click();
    window.scrollTo(0, 0);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const cut = [...document.querySelectorAll('.club-participation-card')].filter((card) => card.scrollWidth > card.clientWidth).length;
    return { cards: document.querySelectorAll('.club-participation-card').length, cut,
             summary: document.querySelector('.clubs-overview-summary').textContent };)JS";

// Shows the settings panel "Lokale utøvere", whose list is drawn as the panel is first shown,
// and reports its rows and whether any of them is cut.
constexpr const char* show_local_athletes = R"JS(
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="people"]').click();
    window.scrollTo(0, 0);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const rows = [...document.querySelectorAll('#localAthleteList .person-local-row')];
    const cut = rows.filter((row) => row.scrollWidth > row.clientWidth).length;
    return { rows: rows.length, cut, visible: rows.length > 0 && rows[0].getBoundingClientRect().height > 0 };)JS";

// Searches the register and reports how the marked rows read: the number marked, whether their
// fill differs from an unmarked row's, and the contrast of their text against that fill.
constexpr const char* search_register = R"JS(
    const search = document.getElementById('athleteSearch');
    search.value = 'øvrebø';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const marked = [...document.querySelectorAll('#athletes .athlete-row.active-search')];
    const channels = (color) => color.match(/[\d.]+/g).slice(0, 3).map(Number);
    const luminance = (color) => {
      const [r, g, b] = channels(color).map((value) => {
        const c = value / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const style = getComputedStyle(marked[0].closest('li').hidden ? marked[1] : marked[0]);
    const [light, dark] = [luminance(style.color), luminance(style.backgroundColor)].sort((a, b) => b - a);
    search.value = '';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    const plain = getComputedStyle(document.querySelector('#athletes .athlete-row:not(.active-search)'));
    search.value = 'øvrebø';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    marked[0].scrollIntoView({ block: 'start' });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return { marked: marked.length, distinct: style.backgroundColor !== plain.backgroundColor,
             contrast: Math.round(((light + 0.05) / (dark + 0.05)) * 10) / 10 };)JS";

// Setting the value from script fires no input event, so one is sent by hand to make the page
// react as it does to typing; it bubbles so that a listener on an outer element also hears it.
// This undoes search_register, which leaves its search in place for the snapshot. The returned
// value is not used; the caller checks that the script ran.
constexpr const char* clear_search = R"JS(
    const search = document.getElementById('athleteSearch');
    search.value = '';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    return true;)JS";

// Fifteen hundred imported athletes: a register long enough to be listed as a window.
constexpr const char* fill_long_register = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    const people = [];
    for (let index = 0; index < 1500; index += 1) {
      people.push({ id: String(200000 + index), firstName: 'Kari', lastName: `Lund${String(index).padStart(4, '0')}`,
        club: 'Moss Skytterlag', clubId: '3102', place: 'Moss', phone: '99 99 99 99' });
    }
    await quorvalindeImportNsfAthletes(people);
    await sqliteWrite;
    return athleteRecords.length;)JS";

// Shows the register scrolled to its middle and reports the listed rows: how many, whether
// they follow each other in the register's order, and whether the view is filled.
constexpr const char* show_long_register = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${THEME}"]`).click();
    document.querySelector('header nav [data-view="athletes"]').click();
    const list = document.getElementById('athleteList');
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    await frame();
    list.scrollTop = (list.scrollHeight - list.clientHeight) / 2;
    await frame();
    await frame();
    const numbers = [...list.querySelectorAll('.athlete-row strong')].map((name) => Number(name.textContent.slice(4, 8)));
    const box = list.getBoundingClientRect();
    const inView = [...list.querySelectorAll('.athlete-entry')].filter((item) => {
      const rect = item.getBoundingClientRect();
      return rect.bottom > box.top && rect.top < box.bottom;
    });
    const covered = inView.reduce((sum, item) => {
      const rect = item.getBoundingClientRect();
      return sum + Math.min(rect.bottom, box.bottom) - Math.max(rect.top, box.top);
    }, 0);
    return { listed: numbers.length, contiguous: numbers.every((value, index) => index === 0 || value === numbers[index - 1] + 1),
             middle: numbers.includes(750), filled: covered >= list.clientHeight - 2 };)JS";

// Puts the theme's name into a script before the page sees it. The marker looks like a JavaScript
// template placeholder, but it is replaced here as plain text, so the page receives value="dark"
// and needs no variable called THEME. One occurrence is replaced, which is what the two scripts
// passed here contain. A script without the marker would make replace throw std::out_of_range, so
// scripts that simply keep the current theme are run directly.
std::string with_theme(const char* script, const std::string& theme) {
    std::string text = script;
    const std::string marker = "${THEME}";
    text.replace(text.find(marker), marker.size(), theme);
    return text;
}

}  // namespace

// The register is filled once and both themes are then checked on the same page, so each pass
// starts from what the last one left: an entry may already be open and the settings view is
// showing. The scripts are written to cope with that. The theme is chosen in the first script of a
// pass and holds for the search, the clubs and the local athletes that follow.
TEST(AthleteRegisterView, AFewHundredAthletesReadCleanlyInBothThemes) {
    auto fixture = std::make_unique<ShellFixture>();
    WebKitWebView* view = fixture->view("main");
    ASSERT_TRUE(wait_for_page(view));
    auto filled = run_page_script(view, fill_register);
    ASSERT_TRUE(filled.ok()) << filled.error();
    // Three hundred imported athletes and two made by hand. The script's result arrives as JSON
    // text, hence the comparison with a string.
    EXPECT_EQ(*filled, "302");

    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        auto shown = run_page_script(view, with_theme(show_register, theme));
        ASSERT_TRUE(shown.ok()) << shown.error();
        auto parsed = Json::parse(*shown);
        EXPECT_EQ(parsed["theme"], theme);
        // A register of this size has a row in the page for every athlete, unlike the long one in
        // the next test, so the rows can be counted directly.
        EXPECT_EQ(parsed["rows"], 302);
        // Measured on the first 30 rows: a name overlaps when it reaches both past the left edge
        // and below the top edge of its status tags. A name that wraps onto a line above the tags
        // is therefore accepted.
        EXPECT_EQ(parsed["overlaps"], 0);
        EXPECT_EQ(parsed["detailsUnderEntry"], true);
        // The opened athlete is one marked INRX, and those were imported with two classifications,
        // Grovpistol and Finpistol.
        EXPECT_EQ(parsed["classRows"], 2);
        // Taken before the next script runs, because the search changes what the window shows.
        save_requested_snapshot(view, "utoverregister-detaljer-" + theme);

        auto searched = run_page_script(view, search_register);
        ASSERT_TRUE(searched.ok()) << searched.error();
        auto marks = Json::parse(*searched);
        // Fifty of the imported names contain the text: 30 as the first surname and 20 after a
        // hyphen. The test asks for at least one hit, so it does not depend on how the search
        // matches.
        EXPECT_GT(marks["marked"].get<int>(), 0);
        // Computed styles are live, so while the script has the search cleared the hit's style
        // reads like a plain row's. That is why it searches again before it compares the two
        // fills.
        EXPECT_EQ(marks["distinct"], true) << "a search hit looks like any other row";
        // The ratio follows the WCAG formula, where 4.5 is the minimum for ordinary text. It is
        // calculated from the row's own text and background colours and rounded to one decimal, so
        // 4.46 comes back as 4.5 and passes, while 4.44 comes back as 4.4 and fails.
        EXPECT_GE(marks["contrast"].get<double>(), 4.5) << "a search hit's name is hard to read";
        save_requested_snapshot(view, "utoverregister-sok-" + theme);
        ASSERT_TRUE(run_page_script(view, clear_search).ok());

        auto clubs = run_page_script(view, show_clubs);
        ASSERT_TRUE(clubs.ok()) << clubs.error();
        auto overview = Json::parse(*clubs);
        // The imported athletes are dealt out by index modulo 12, which gives 25 to a club. The
        // two manual ones name Bergli Pistolklubb, which is already among the twelve, so no
        // thirteenth card appears.
        EXPECT_EQ(overview["cards"], 12);
        EXPECT_EQ(overview["cut"], 0);
        // Nobody in the test data belongs to two clubs, so the number representing the clubs
        // equals the size of the register, 300 + 2.
        EXPECT_EQ(overview["summary"], "12 klubber i oversikten · 302 registrerte utøvere representerer klubbene. "
                                       "Hver utøver telles én gang per klubb.");
        save_requested_snapshot(view, "klubboversikt-" + theme);

        // Twelve athletes from inrX and the two manual ones.
        auto local = run_page_script(view, show_local_athletes);
        ASSERT_TRUE(local.ok()) << local.error();
        auto panel = Json::parse(*local);
        // Every 25th import comes from inrX: indexes 0, 25 and so on up to 275, which makes 12.
        // The other 288 imports must stay out of this list.
        EXPECT_EQ(panel["rows"], 14);
        EXPECT_EQ(panel["cut"], 0);
        // Rows in a hidden panel would still be counted, and their widths would read as zero, so
        // none would seem cut. A first row with some height shows that the two checks above
        // measured a drawn list.
        EXPECT_EQ(panel["visible"], true);
        save_requested_snapshot(view, "lokale-utovere-" + theme);
    }
}

// Uses a fixture and a register of its own, so the list holds nothing but the numbered athletes.
// Their surnames run from Lund0000 to Lund1499 with leading zeros, which makes alphabetical order
// the same as numeric order. The script can then read a row's place in the register from the four
// digits after "Lund", and judge from those numbers whether the right part is listed.
TEST(AthleteRegisterView, ALongRegisterListsTheRowsInViewWhenScrolled) {
    auto fixture = std::make_unique<ShellFixture>();
    WebKitWebView* view = fixture->view("main");
    ASSERT_TRUE(wait_for_page(view));
    auto filled = run_page_script(view, fill_long_register);
    ASSERT_TRUE(filled.ok()) << filled.error();
    // Counts the athlete records, not rows in the page; the rows are checked below.
    EXPECT_EQ(*filled, "1500");

    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        // Scrolling makes the list replace its rows, so the script waits for further frames after
        // moving to the middle and reads the rows after that. The second theme's pass scrolls and
        // measures again in the same page.
        auto shown = run_page_script(view, with_theme(show_long_register, theme));
        ASSERT_TRUE(shown.ok()) << shown.error();
        auto parsed = Json::parse(*shown);
        EXPECT_GT(parsed["listed"].get<int>(), 10);
        // The limits leave room for the window's height and for spare rows outside the view, while
        // a list that draws all 1500 fails clearly.
        EXPECT_LT(parsed["listed"].get<int>(), 300) << "a long register lists every row";
        // Each number must be one more than the one before: 749, 750, 751 passes, while a skipped
        // or repeated row such as 749, 751 or 750, 750 fails.
        EXPECT_EQ(parsed["contiguous"], true);
        // The list is scrolled to half its range, so number 750 of 0 to 1499 should be among the
        // rows. Rows left over from the top of the register would be contiguous too, and this
        // check tells them apart.
        EXPECT_EQ(parsed["middle"], true) << "the rows of the middle are not listed after scrolling there";
        // Adds up the heights of the entries in view, clipped to the list's box, and allows two
        // pixels for rounding: a list 600 px high needs at least 598 px covered. Correct rows
        // placed at the wrong height would leave the sum short.
        EXPECT_EQ(parsed["filled"], true) << "the view shows a gap";
        save_requested_snapshot(view, "utoverregister-langt-" + theme);
    }
}
