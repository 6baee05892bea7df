// Start lists in the real program: an event with two groups is stored through the page, the
// panel "Startlag" is shown, and "Skriv ut startliste" opens the system print dialog over the
// main window through print_start_groups; the page then stands in its print view, which is
// printed to an A4 landscape PDF and read back with pdftotext (heading, places, empty rows).
// A second program shows a score card opened from a sent group on the result view, inside that
// group under its member, and the start list that takes the place of "Sist registrerte
// resultater" on Påmelding. With QUORVALINDE_SCREENSHOT_DIR set, the panel, the print view,
// the result view and Påmelding are photographed in the light and the dark theme.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <thread>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Group 1 holds four places with members on places 1 and 6 (six printed rows); group 2 is
// empty and sent out.
constexpr const char* store_event = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    eventDatabase.push({ id: '501', internalName: 'Vårfelt', externalName: 'Vårfelt Oslo 2026', organizer: '', type: 'field',
      date: '2026-05-02', time: '10:00', place: 'Løvenskioldbanen', active: true, startGroupsEnabled: true,
      startGroups: [
        { number: 1, start: '2026-05-02T10:00', capacity: 4, exercise: '', twoPulses: false },
        { number: 2, start: '2026-05-02T10:30', capacity: 4, exercise: 'Grov', twoPulses: false, sentAt: '2026-05-02T08:25:00.000Z' }] });
    registrationDatabase.push(
      { registrationId: 'r1', eventId: '501', name: 'Ola Nordmann', id: '1001', club: 'Oslo Pistolklubb', exercise: 'Fin',
        event: 'Vårfelt', startGroup: 1, startPlace: 1, startAssignedAt: 1777716000000 },
      { registrationId: 'r2', eventId: '501', name: 'Kari Berg', id: '1002', club: '', exercise: 'Grov',
        event: 'Vårfelt', startGroup: 1, startPlace: 6, startAssignedAt: 1777716000000 },
      { registrationId: 'r3', eventId: '501', name: 'Per Dal', id: '1003', club: 'Bærum Skytterklubb', exercise: 'Fin', event: 'Vårfelt' });
    await quorvalindePersistSqliteState({ throwOnError: true });
    persistEvents();
    persistRegistrations();
    updateEventChoices();
    window.dispatchEvent(new Event(quorvalindePage.events.eventContextChanged));
    return eventDatabase.length;)JS";

constexpr const char* show_panel = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${THEME}"]`).click();
    document.querySelector('header nav [data-view="events"]').click();
    document.querySelector('.events-menu [data-event-panel="startGroups"]').click();
    const row = [...document.querySelectorAll('#startGroupListModule .start-group-table tbody tr')][0];
    row.querySelector('button').click();
    window.scrollTo(0, 0);
    document.body.getBoundingClientRect();  // lays the page out now
    const cut = [...document.querySelectorAll('#startGroups table, #startGroups .start-group-fields')]
      .filter((node) => node.offsetParent && node.scrollWidth > node.clientWidth + 1).length;
    return { rows: document.querySelectorAll('#startGroupListModule .start-group-table tbody tr').length, cut,
             roster: document.querySelector('#startGroupListModule .start-group-roster h3').textContent,
             text: document.getElementById('startGroups').innerText.includes('undefined') };)JS";

constexpr const char* start_printing = R"JS(
    document.querySelector('#startGroupListModule .start-group-toolbar button:nth-child(2)').click();
    return document.body.classList.contains('start-group-printing');)JS";

constexpr const char* print_view_state = R"JS(
    const view = document.getElementById('startGroupPrintView');
    return { shown: getComputedStyle(view).display !== 'none', pages: view.querySelectorAll('.start-group-print-page').length,
             busy: view.querySelector('button').disabled, error: view.querySelector('.start-group-print-error').textContent };)JS";

constexpr const char* theme_in_print = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${THEME}"]`).click();
    window.scrollTo(0, 0);
    document.body.getBoundingClientRect();  // lays the page out now
    return document.documentElement.dataset.theme;)JS";

std::string with_theme(const char* script, const std::string& theme) {
    std::string text = script;
    const std::string marker = "${THEME}";
    text.replace(text.find(marker), marker.size(), theme);
    return text;
}

// Cancels the print dialog as soon as it shows (from inside its own loop) and keeps the window
// it stood over.
struct DialogWatch {
    GtkWindow* owner = nullptr;
    bool cancelled = false;
};

void cancel_print_dialog_when_shown(DialogWatch& watch) {
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* seen = static_cast<DialogWatch*>(data);
            GtkWindow* dialog = nullptr;
            GList* all = gtk_window_list_toplevels();
            for (GList* it = all; it; it = it->next)
                if (G_TYPE_CHECK_INSTANCE_TYPE(it->data, g_type_from_name("GtkPrintUnixDialog")) &&
                    gtk_widget_get_visible(GTK_WIDGET(it->data)))
                    dialog = GTK_WINDOW(it->data);
            g_list_free(all);
            if (!dialog) return G_SOURCE_CONTINUE;
            seen->owner = gtk_window_get_transient_for(dialog);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            seen->cancelled = true;
            return G_SOURCE_REMOVE;
        },
        &watch);
}

}  // namespace

TEST(StartGroupPrint, StartListIsPrintedFromItsPrintViewInBothThemes) {
    auto fixture = std::make_unique<ShellFixture>();
    WebKitWebView* view = fixture->view("main");
    ASSERT_TRUE(wait_for_page(view));
    auto stored = run_page_script(view, store_event, std::chrono::seconds(60));
    ASSERT_TRUE(stored.ok()) << stored.error();
    const auto shots = requested_screenshot_folder();

    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        auto shown = run_page_script(view, with_theme(show_panel, theme), std::chrono::seconds(60));
        ASSERT_TRUE(shown.ok()) << shown.error();
        const auto panel = Json::parse(*shown);
        EXPECT_EQ(panel["rows"], 2);
        EXPECT_EQ(panel["cut"], 0);
        EXPECT_EQ(panel["roster"], "Lag 1 · 02.05.2026 kl. 10.00");
        EXPECT_EQ(panel["text"], false);
        if (shots) {
            EXPECT_TRUE(save_page_snapshot(view, *shots / ("startlag-panel-" + theme + ".png")));
        }
    }

    DialogWatch watch;
    cancel_print_dialog_when_shown(watch);
    auto printing = run_page_script(view, start_printing);
    ASSERT_TRUE(printing.ok()) << printing.error();
    EXPECT_EQ(*printing, "true");
    ASSERT_TRUE(pump_until([&] { return watch.cancelled; }, std::chrono::seconds(60))) << "no print dialog opened";
    EXPECT_EQ(watch.owner, fixture->shell().window_handle("main")->gtk_window());
    Json state;
    ASSERT_TRUE(pump_until([&] {
        auto answer = run_page_script(view, print_view_state);
        if (!answer.ok()) return false;
        state = Json::parse(*answer);
        return state["busy"] == false;
    }, std::chrono::seconds(30)));
    EXPECT_EQ(state["shown"], true);
    EXPECT_EQ(state["pages"], 2);
    EXPECT_EQ(state["error"], "");
    for (const std::string theme : {"light", "dark"}) {
        auto themed = run_page_script(view, with_theme(theme_in_print, theme));
        ASSERT_TRUE(themed.ok()) << themed.error();
        if (shots) {
            EXPECT_TRUE(save_page_snapshot(view, *shots / ("startlag-utskrift-" + theme + ".png")));
        }
    }

    // The print view as the printer gets it, on A4 landscape.
    PdfRequest request;
    request.file = fixture->home().path() / "startliste.pdf";
    request.landscape = true;
    std::optional<PrintOutcome> outcome;
    bool answered = false;
    std::thread printer([&] {
        auto started = fixture->shell().window_handle("main")->print_to_pdf(request);
        if (started) outcome = started->receive();
        answered = true;
    });
    const bool done = pump_until([&] { return answered; }, std::chrono::seconds(60));
    printer.join();
    ASSERT_TRUE(done);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_EQ(outcome->kind, PrintOutcome::Kind::done) << outcome->error;

    const std::string info = tool_output({"pdfinfo", request.file.string()});
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+2\\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Page size:\\s+842 x 595 pts"))) << info;
    const std::string text = tool_output({"pdftotext", "-layout", request.file.string(), "-"});
    for (const char* wanted : {"Vårfelt Oslo 2026 · Startlag 1", "02.05.2026 kl. 10.00 · Stevnenummer 501 · Løvenskioldbanen",
                               "Vårfelt Oslo 2026 · Startlag 2", "Manuell resultatføring", "Treff til venstre · Skiver til høyre · Soner under",
                               "Ola Nordmann", "Øvelsesgren: Fin", "Kari Berg", "— · Øvelsesgren: Grov"})
        EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\n" << text;
    EXPECT_EQ(text.find("Per Dal"), std::string::npos) << "an unseated registration was printed";
    // Group 1 prints the places 1 to 6, the free ones 2 to 5 as rows with nothing but their number.
    const std::string first_page = text.substr(0, text.find('\f'));
    for (const char* place : {"2", "3", "4", "5"})
        EXPECT_TRUE(std::regex_search(first_page, std::regex(std::string("(^|\\n)\\s*") + place + "\\s*(\\n|$)")))
            << "place " << place << "\n" << first_page;
    EXPECT_TRUE(std::regex_search(first_page, std::regex("(^|\\n)\\s*6\\s+Kari Berg"))) << first_page;
}

namespace {

// Group 1 is sent out with two members, group 2 waits with one.
constexpr const char* store_sent_event = R"JS(
    await window.quorvalindeStateReady;
    await sqliteWrite;
    eventDatabase.push({ id: '601', internalName: 'Sommerfelt', externalName: 'Sommerfelt Oslo 2026', organizer: '', type: 'field',
      date: '2026-06-06', time: '10:00', place: 'Løvenskioldbanen', active: true, startGroupsEnabled: true,
      startGroups: [
        { number: 1, start: '2026-06-06T10:00', capacity: 4, exercise: '', twoPulses: false, sentAt: '2026-06-06T07:50:00.000Z' },
        { number: 2, start: '2026-06-06T10:30', capacity: 4, exercise: '', twoPulses: false }] });
    registrationDatabase.push(
      { registrationId: 's1', eventId: '601', name: 'Ola Nordmann', id: '1001', club: 'Oslo Pistolklubb', exercise: 'Fin',
        event: 'Sommerfelt', startGroup: 1, startPlace: 1, startAssignedAt: 1777716000000 },
      { registrationId: 's2', eventId: '601', name: 'Kari Berg', id: '1002', club: 'Bærum Skytterklubb', exercise: 'Grov',
        event: 'Sommerfelt', startGroup: 1, startPlace: 2, startAssignedAt: 1777716000000 },
      { registrationId: 's3', eventId: '601', name: 'Per Dal', id: '1003', club: 'Asker Skytterlag', exercise: 'Fin',
        event: 'Sommerfelt', startGroup: 2, startPlace: 1, startAssignedAt: 1777716000000 });
    await quorvalindePersistSqliteState({ throwOnError: true });
    persistEvents();
    persistRegistrations();
    updateEventChoices();
    renderActiveRegistrations();
    const choice = document.getElementById('eventNumber');
    choice.value = '601';
    choice.dispatchEvent(new Event('change', { bubbles: true }));
    window.dispatchEvent(new Event(quorvalindePage.events.eventContextChanged));
    return eventDatabase.length;)JS";

// The result view with Kari Berg's card opened from the expanded group 1.
constexpr const char* show_card_in_group = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${THEME}"]`).click();
    document.querySelector('header nav [data-view="results"]').click();
    const line = [...document.querySelectorAll('#startGroupResults .start-group-result-line')]
      .find((item) => item.querySelector('strong').textContent === 'Startlag 1');
    if (line.getAttribute('aria-expanded') !== 'true') line.click();
    [...document.querySelectorAll('#startGroupResults button')]
      .find((item) => item.getAttribute('aria-label') === 'Registrer resultat for Kari Berg, plass 2').click();
    document.querySelector('#rounds input[data-metric="hits"]').value = '6';
    document.querySelector('#rounds input[data-metric="hits"]').dispatchEvent(new Event('input', { bubbles: true }));
    const card = document.getElementById('scoreCard');
    const top = document.querySelector('body > header').getBoundingClientRect().height;
    window.scrollTo(0, window.scrollY + document.getElementById('startGroupResults').getBoundingClientRect().top - top - 12);
    document.body.getBoundingClientRect();  // lays the page out now
    const view = document.getElementById('results');
    return { member: card.closest('li').firstElementChild.textContent, shown: card.offsetParent !== null,
             intro: view.querySelector('.start-group-results-intro').textContent,
             cut: card.getBoundingClientRect().right > view.getBoundingClientRect().right + 1,
             text: view.innerText.includes('undefined') };)JS";

// Påmelding with the start list in the card "Sist registrerte resultater".
constexpr const char* show_start_list = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${THEME}"]`).click();
    document.querySelector('header nav [data-view="registration"]').click();
    ensureActiveRegistrations();  // the list above the card, laid out before the card is scrolled to
    const card = document.querySelector('#registration .recent-results-card');
    const row = card.querySelector('.start-group-table tbody tr');
    if (row.querySelector('button').textContent === 'Vis lag') row.querySelector('button').click();
    const top = document.querySelector('body > header').getBoundingClientRect().height;
    window.scrollTo(0, 0);
    window.scrollTo(0, card.getBoundingClientRect().top - top - 12);
    document.body.getBoundingClientRect();  // lays the page out now
    const cut = [...card.querySelectorAll('table')].filter((node) => node.offsetParent && node.scrollWidth > node.clientWidth + 1).length;
    return { title: card.querySelector('h2').textContent, module: card.contains(document.getElementById('startGroupListModule')),
             search: document.getElementById('recentResultsSearch').offsetParent !== null,
             rows: card.querySelectorAll('.start-group-table tbody tr').length, cut,
             text: card.innerText.includes('undefined') };)JS";

}  // namespace

TEST(StartGroupViews, CardInsideItsGroupAndTheStartListOnPaameldingInBothThemes) {
    auto fixture = std::make_unique<ShellFixture>();
    WebKitWebView* view = fixture->view("main");
    ASSERT_TRUE(wait_for_page(view));
    auto stored = run_page_script(view, store_sent_event, std::chrono::seconds(60));
    ASSERT_TRUE(stored.ok()) << stored.error();
    const auto shots = requested_screenshot_folder();

    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        auto shown = run_page_script(view, with_theme(show_card_in_group, theme), std::chrono::seconds(60));
        ASSERT_TRUE(shown.ok()) << shown.error();
        const auto card = Json::parse(*shown);
        EXPECT_EQ(card["member"], "Plass 2 · Kari Berg · Bærum Skytterklubb · Grov");
        EXPECT_EQ(card["shown"], true);
        EXPECT_EQ(card["intro"], "Velg et startlag for å se deltakerne. Resultater kan føres for utsendte lag.");
        EXPECT_EQ(card["cut"], false);
        EXPECT_EQ(card["text"], false);
        if (shots) {
            EXPECT_TRUE(save_page_snapshot(view, *shots / ("startlag-resultatkort-" + theme + ".png")));
        }
        auto listed = run_page_script(view, with_theme(show_start_list, theme), std::chrono::seconds(60));
        ASSERT_TRUE(listed.ok()) << listed.error();
        const auto list = Json::parse(*listed);
        EXPECT_EQ(list["title"], "Startliste");
        EXPECT_EQ(list["module"], true);
        EXPECT_EQ(list["search"], false);
        EXPECT_EQ(list["rows"], 2);
        EXPECT_EQ(list["cut"], 0);
        EXPECT_EQ(list["text"], false);
        if (shots) {
            EXPECT_TRUE(save_page_snapshot(view, *shots / ("startliste-pamelding-" + theme + ".png")));
        }
    }
}
