// "Avslutt stevne" and "Test og kontroll" in the real program: an event is completed and closed
// through the panel, a closed event past its deadline moves to the archive, the test clubs and
// athletes are added and the audit runs; the rows are checked for overlapping text in both
// themes. With QUORVALINDE_SCREENSHOT_DIR set, both panels are photographed in both themes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Four events: one to complete and close, one completed Hurtig event, one closed eight days
// ago (archived at the panel's first refresh) and one created. Blocking dialogs answer yes.
constexpr const char* seed_and_close = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    window.confirm = () => true;
    window.__alerts = [];
    window.alert = (text) => { window.__alerts.push(text); };
    const eightDaysAgo = new Date(Date.now() - 8 * 24 * 3600 * 1000).toISOString();
    const base = { time: '10:00', organizer: 'Moss Pistolklubb', place: 'Moss', responsible: 'Kari Hansen' };
    eventDatabase.push(
      { ...base, id: '260101', internalName: 'Høstpokal', externalName: 'Høstpokalen 2026', date: '14.10.2026', active: true },
      { ...base, id: '260102', internalName: 'Hurtig', externalName: 'Moss Hurtigcup', date: '21.10.2026', active: true,
        courseTemplate: 'hurtig', completed: true, completedAt: new Date().toISOString() },
      { ...base, id: '260090', internalName: 'Vårstevne', externalName: 'Vårstevnet på Moss', date: '12.04.2026', active: false,
        completed: true, completedAt: eightDaysAgo, closed: true, closedAt: eightDaysAgo },
      { ...base, id: 'klubbkveld-1', internalName: 'Klubbkveld', externalName: 'Klubbkveld november', date: '05.11.2026',
        active: false, localEvent: true },
    );
    persistEvents();
    updateEventPresentation();
    await quorvalindePersistSqliteState({ throwOnError: true });
    document.querySelector('nav [data-view="events"]').click();
    document.querySelector('.events-menu [data-event-panel="closeEvent"]').click();
    const status = document.getElementById('eventClosureStatus');
    const waitFor = async (test) => {
      for (let round = 0; round < 400 && !test(); round += 1) await new Promise((resolve) => setTimeout(resolve, 25));
    };
    await waitFor(() => status.textContent.includes('arkivert'));
    const archivedStatus = status.textContent;
    const completed = await stevneCompleteEvent('260101');
    const completedStatus = status.textContent;
    document.querySelector('#closeEvent [data-event-id="260101"] .event-closure-close').click();
    await waitFor(() => status.textContent.includes('er lukket'));
    await sqliteWrite;
    return { archivedStatus, completed, completedStatus, closedStatus: status.textContent, alerts: window.__alerts,
             archiveRows: document.querySelectorAll('#closeEvent .event-closure-archive-table tbody tr').length };)JS";

// Sets the theme and answers, per row of the panel, whether its text runs into its buttons.
std::string show_closure(const std::string& theme) {
    // The theme is pasted between single quotes, so it has to be a plain word such as light or
    // dark. Two nested animation frames pass after the clicks, so the rectangles are read once the
    // page has had a chance to lay out the panel. One pixel of rounding is tolerated: with buttons
    // starting at 400, text ending at 400.8 passes and text ending at 401.5 counts as an overlap.
    // Buttons that stick out of their row by more than a pixel count too.
    return "document.documentElement.setAttribute('data-theme', '" + theme + "');"
        R"JS(
        document.querySelector('nav [data-view="events"]').click();
        document.querySelector('.events-menu [data-event-panel="closeEvent"]').click();
        window.scrollTo(0, 0);
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const rows = [...document.querySelectorAll('#closeEvent .event-closure-row')];
        const overlaps = rows.filter((row) => {
          const text = row.querySelector('.event-registry-text').getBoundingClientRect();
          const actions = row.querySelector('.event-registry-actions').getBoundingClientRect();
          const box = row.getBoundingClientRect();
          return text.right > actions.left + 1 || actions.right > box.right + 1;
        }).length;
        return { rows: rows.length, overlaps };)JS";
}

// Works on the completed event 260102 of the seed, so the seed must have run and the closing panel
// must be showing. Hidden items are dropped before the texts are collected. The menu has to keep 8
// pixels from both sides: with a client width of 1024 it must lie between 8 and 1016.
constexpr const char* open_menu = R"JS(
    document.querySelector('#closeEvent [data-event-id="260102"] .event-closure-report-menu').click();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const menu = document.querySelector('.event-closure-menu');
    const box = menu.getBoundingClientRect();
    return { items: [...menu.querySelectorAll('[role="menuitem"]')].filter((item) => !item.hidden).map((item) => item.textContent),
             inside: box.left >= 8 && box.right <= document.documentElement.clientWidth - 8 };)JS";

// The key event goes to the focused element and bubbles, so a handler on the menu or on one of its
// ancestors gets it. The answer counts the menus still in the document, so a menu that is merely
// hidden would still count.
constexpr const char* close_menu = R"JS(
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    return document.querySelectorAll('.event-closure-menu').length;)JS";

// Adds the test data through the panel's button, adds two equal registrations and runs the audit.
constexpr const char* run_audit = R"JS(
    document.querySelector('nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="audit"]').click();
    const status = document.querySelector('#audit .local-test-data-status');
    document.querySelector('#audit .local-test-data button').click();
    for (let round = 0; round < 400 && !status.textContent.startsWith('La til'); round += 1) {
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    const twice = { eventId: '260102', name: 'Ada Berg', exercise: 'Fin', club: 'Halden Testklubb · Østfold' };
    registrationDatabase.push({ ...twice, registrationId: 'dup-1' }, { ...twice, registrationId: 'dup-2' });
    document.getElementById('runLocalAudit').click();
    return { status: status.textContent, audit: document.getElementById('localAuditResult').textContent };)JS";

std::string with_theme(const std::string& theme, const std::string& body) {
    // The body is joined directly after the frame wait, so it may begin with statements but must
    // supply its own return.
    return "document.documentElement.setAttribute('data-theme', '" + theme + "'); window.scrollTo(0, 0);"
        "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));" + body;
}

}  // namespace

TEST(EventClosureView, CompletingClosingArchivingAndTheAuditInTheRealProgram) {
    auto fixture = std::make_unique<ShellFixture>();
    WebKitWebView* view = fixture->view("main");
    ASSERT_TRUE(wait_for_page(view));

    // The waits inside this script stop after 400 rounds of 25 ms, about ten seconds, without
    // throwing. A status that does not come therefore shows up as a failed expectation below, with
    // the text that stood there instead.
    auto closed = run_page_script(view, seed_and_close);
    ASSERT_TRUE(closed.ok()) << closed.error();
    auto flow = Json::parse(*closed);
    // One seeded event, 260090, was closed eight days ago, so the count is 1 and the archive table
    // checked further down has one row.
    EXPECT_EQ(flow["archivedStatus"], "1 stevne er automatisk arkivert. Alle tilhørende data er beholdt.");
    EXPECT_EQ(flow["completed"], true);
    EXPECT_EQ(flow["completedStatus"], "Høstpokalen 2026 · Stevnenummer 260101 er sluttført og lagret.");
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test and the status may continue after the sentence.
    EXPECT_EQ(flow["closedStatus"].get<std::string>().rfind("Høstpokalen 2026 · 260101 er lukket. Alle data er beholdt.", 0), 0u)
        << flow["closedStatus"];
    // The seed replaced window.alert with a recorder, so an empty list means that completing and
    // closing raised no alert box.
    EXPECT_EQ(flow["alerts"], Json::array());
    EXPECT_EQ(flow["archiveRows"], 1);

    // Runs on the same page as the seed and needs its event 260102, which both added registrations
    // refer to.
    auto audited = run_page_script(view, run_audit);
    ASSERT_TRUE(audited.ok()) << audited.error();
    auto audit = Json::parse(*audited);
    EXPECT_EQ(audit["status"], "La til 10 testklubber og 100 testutøvere. Utøverne ligger i Utøverregister.");
    // The two added registrations differ only in registrationId. The pair is reported as one
    // deviation, not as one per registration.
    EXPECT_EQ(audit["audit"], "Kontroll funnet 1 avvik: Dublettpåmelding: Ada Berg, Fin.");

    // Without a folder the loop still makes its checks in both themes; just the pictures are left
    // out.
    const auto folder = requested_screenshot_folder();
    // The theme is held as a std::string because the file names below are built with +, which
    // cannot join two plain character pointers.
    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        auto shown = run_page_script(view, show_closure(theme));
        ASSERT_TRUE(shown.ok()) << shown.error();
        auto rows = Json::parse(*shown);
        // Four events were seeded and one has moved to the archive, which leaves three rows, the
        // newly closed 260101 among them.
        EXPECT_EQ(rows["rows"], 3);
        EXPECT_EQ(rows["overlaps"], 0);
        if (folder) {
            EXPECT_TRUE(save_page_snapshot(view, *folder / ("avslutt-stevne-" + theme + ".png")));
        }
        // The menu is opened after the panel's own picture is taken, so that picture shows the
        // rows uncovered.
        auto menu = run_page_script(view, open_menu);
        ASSERT_TRUE(menu.ok()) << menu.error();
        auto opened = Json::parse(*menu);
        // The whole list is compared, so an extra visible item fails the test just as a renamed
        // one does.
        EXPECT_EQ(opened["items"], Json::array({"Eksporter NSF-resultater (JSON og PDF)"}));
        EXPECT_EQ(opened["inside"], true);
        if (folder) {
            EXPECT_TRUE(save_page_snapshot(view, *folder / ("avslutt-stevne-meny-" + theme + ".png")));
        }
        // The menu has to be gone before the next view is photographed and before the second theme
        // opens it again.
        auto left = run_page_script(view, close_menu);
        ASSERT_TRUE(left.ok()) << left.error();
        // Script results arrive as JSON text, and the number zero is simply the character 0, so no
        // parsing is needed.
        EXPECT_EQ(*left, "0");

        // The audit result from before the loop is still on the page, so this part just navigates
        // and takes the picture. The returned 1 carries no meaning.
        auto panel = run_page_script(view, with_theme(theme,
            "document.querySelector('nav [data-view=\"settings\"]').click();"
            "document.querySelector('.settings-menu [data-setting=\"audit\"]').click(); return 1;"));
        ASSERT_TRUE(panel.ok()) << panel.error();
        if (folder) {
            EXPECT_TRUE(save_page_snapshot(view, *folder / ("test-og-kontroll-" + theme + ".png")));
        }
    }
}
