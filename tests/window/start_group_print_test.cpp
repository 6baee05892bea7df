// Start lists in the real program: an event with two groups is stored through the page, the
// panel "Startlag" is shown, and "Skriv ut startliste" opens the system print dialog over the
// main window through print_start_groups; the page then stands in its print view, which is
// printed to an A4 landscape PDF and read back with pdftotext (heading, places, empty rows).
// Printed through the dialog itself ("Print to File"), the sheet comes on A4 landscape with
// 10 mm margins and on white in the dark theme; the command answers while the dialog is open,
// and a window manager's close of `main` meanwhile waits until the dialog has closed.
// A second program shows a score card opened from a sent group on the result view, inside that
// group under its member, and the start list that takes the place of "Sist registrerte
// resultater" on Påmelding. With QUORVALINDE_SCREENSHOT_DIR set, the panel, the print view,
// the result view and Påmelding are photographed in the light and the dark theme.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <regex>
#include <thread>

#include "shell_harness.hpp"

// Xlib defines macros (None, Status, Bool) that clash with C++ headers, so it comes last.
#include <gdk/gdkx.h>
#include <gtk/gtkunixprint.h>
#include <X11/Xlib.h>

// Last: X11 defines names (Status, None) that the program's own headers use.
#include "close_requests.hpp"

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

// Works the print dialog from inside its own loop, as a user would: once it shows, the window
// manager is asked to close `main`; the dialog stays open until the page has had its answer and
// the close request waits behind the dialog (or a while has passed), and is then answered with
// "Print to File" into `file`.
struct DialogWatch {
    std::filesystem::path file;
    Display* display = nullptr;
    GtkWindow* main = nullptr;
    MainQueue* queue = nullptr;
    WebKitWebView* view = nullptr;
    GtkWindow* dialog = nullptr;
    GtkWindow* owner = nullptr;
    std::chrono::steady_clock::time_point seen_at;
    std::size_t waiting_before = 0;
    bool close_held = false;
    bool page_answered_while_open = false;
    bool asking = false;
    bool printer_set = false;
    bool answered = false;
};

void ask_page_busy(DialogWatch& watch) {
    if (watch.asking) return;
    watch.asking = true;
    webkit_web_view_evaluate_javascript(
        watch.view, "document.querySelector('#startGroupPrintView button').disabled", -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* seen = static_cast<DialogWatch*>(data);
            seen->asking = false;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            if (!value) return;
            if (jsc_value_is_boolean(value) && !jsc_value_to_boolean(value) && !seen->answered)
                seen->page_answered_while_open = true;
            g_object_unref(value);
        },
        &watch);
}

void work_print_dialog(DialogWatch& watch) {
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* seen = static_cast<DialogWatch*>(data);
            if (!seen->dialog) {
                GList* all = gtk_window_list_toplevels();
                for (GList* it = all; it; it = it->next)
                    if (GTK_IS_PRINT_UNIX_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
                        seen->dialog = GTK_WINDOW(it->data);
                g_list_free(all);
                if (!seen->dialog) return G_SOURCE_CONTINUE;
                seen->owner = gtk_window_get_transient_for(seen->dialog);
                seen->seen_at = std::chrono::steady_clock::now();
                seen->waiting_before = seen->queue->waiting_steps();
                send_window_manager_close(seen->display, seen->main);
                return G_SOURCE_CONTINUE;
            }
            if (seen->queue->waiting_steps() > seen->waiting_before) seen->close_held = true;
            ask_page_busy(*seen);
            const bool waited = std::chrono::steady_clock::now() - seen->seen_at > std::chrono::seconds(10);
            if (!waited && !(seen->close_held && seen->page_answered_while_open)) return G_SOURCE_CONTINUE;
            auto* dialog = GTK_PRINT_UNIX_DIALOG(seen->dialog);
            if (!seen->printer_set) {
                GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);  // the dialog's own, changed
                gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
                char* uri = g_filename_to_uri(seen->file.c_str(), nullptr, nullptr);
                gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
                gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
                g_free(uri);
                gtk_print_unix_dialog_set_settings(dialog, settings);
                g_object_unref(settings);
                seen->printer_set = true;
                return G_SOURCE_CONTINUE;
            }
            GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
            if (!printer || !gtk_printer_is_virtual(printer)) return G_SOURCE_CONTINUE;
            seen->answered = true;
            gtk_dialog_response(GTK_DIALOG(seen->dialog), GTK_RESPONSE_OK);
            return G_SOURCE_REMOVE;
        },
        &watch);
}

// The colour of one pixel of the first page at 72 dots per inch, as pdftoppm renders it.
std::array<int, 3> pixel_at(const std::filesystem::path& pdf, int x, int y) {
    const std::string image = tool_output({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-x", std::to_string(x), "-y",
                                           std::to_string(y), "-W", "1", "-H", "1", pdf.string()});
    // P6 header: "P6\n1 1\n255\n", then one RGB triple.
    if (image.size() < 3) return {-1, -1, -1};
    const std::size_t at = image.size() - 3;
    return {static_cast<unsigned char>(image[at]), static_cast<unsigned char>(image[at + 1]),
            static_cast<unsigned char>(image[at + 2])};
}

}  // namespace

TEST(StartGroupPrint, StartListIsPrintedFromItsPrintViewInBothThemes) {
    auto fixture = std::make_unique<ShellFixture>();
    WebKitWebView* view = fixture->view("main");
    ASSERT_TRUE(wait_for_page(view));
    auto stored = run_page_script(view, store_event);
    ASSERT_TRUE(stored.ok()) << stored.error();
    const auto shots = requested_screenshot_folder();

    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        auto shown = run_page_script(view, with_theme(show_panel, theme));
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

    // The start list is printed from the dark theme's page, through the system dialog to a
    // file, while the window manager asks to close `main`; the close waits for the dialog.
    auto themed = run_page_script(view, with_theme(theme_in_print, "dark"));
    ASSERT_TRUE(themed.ok()) << themed.error();
    int closes_while_open = 0;
    int closes = 0;
    DialogWatch watch;
    watch.file = fixture->home().path() / "fra-dialogen.pdf";
    watch.display = XOpenDisplay(nullptr);
    ASSERT_NE(watch.display, nullptr);
    watch.main = fixture->shell().window_handle("main")->gtk_window();
    watch.queue = &fixture->shell().main_queue();
    watch.view = view;
    fixture->shell().window_handle("main")->set_event_hook([&](WindowEvent event) {
        if (event != WindowEvent::close_requested) return CloseDecision::allow;
        ++closes;
        if (watch.dialog && !watch.answered) ++closes_while_open;
        return CloseDecision::veto;  // the window stays for the rest of the test
    });
    work_print_dialog(watch);
    auto printing = run_page_script(view, start_printing);
    ASSERT_TRUE(printing.ok()) << printing.error();
    EXPECT_EQ(*printing, "true");
    ASSERT_TRUE(pump_until([&] { return watch.answered; }, std::chrono::seconds(60))) << "no print dialog opened";
    ASSERT_TRUE(pump_until([&] { return tool_output({"pdfinfo", watch.file.string()}).find("Pages:") != std::string::npos; },
                           std::chrono::seconds(60)))
        << "the dialog printed no file";
    EXPECT_EQ(watch.owner, watch.main);
    EXPECT_TRUE(watch.page_answered_while_open) << "print_start_groups answered only when the dialog closed";
    EXPECT_TRUE(watch.close_held) << "the close request did not wait behind the print dialog";
    EXPECT_TRUE(pump_until([&] { return closes == 1; }, std::chrono::seconds(10))) << "the close request was lost";
    EXPECT_EQ(closes_while_open, 0) << "the close request was carried out inside the print dialog";
    XCloseDisplay(watch.display);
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

    // What the dialog printed: A4 landscape, the sheet on white with 10 mm margins.
    const std::string dialog_info = tool_output({"pdfinfo", watch.file.string()});
    EXPECT_TRUE(std::regex_search(dialog_info, std::regex("Page size:\\s+841\\.89 x 595\\.28 pts|Page size:\\s+842 x 595 pts")))
        << dialog_info;
    EXPECT_TRUE(std::regex_search(dialog_info, std::regex("Pages:\\s+2\\n"))) << dialog_info;
    const std::array<int, 3> white{255, 255, 255};
    // 7 mm in from the top left corner is margin (at 72 dpi, 20 points); the middle of the
    // page's lower part, below the rows of group 1, is the sheet.
    EXPECT_EQ(pixel_at(watch.file, 20, 20), white) << "the margin";
    EXPECT_EQ(pixel_at(watch.file, 421, 560), white) << "under the table";
    EXPECT_EQ(pixel_at(watch.file, 830, 300), white) << "the right margin";
    const std::string dialog_text = tool_output({"pdftotext", "-layout", watch.file.string(), "-"});
    EXPECT_NE(dialog_text.find("Vårfelt Oslo 2026 · Startlag 1"), std::string::npos) << dialog_text;

    for (const std::string theme : {"light", "dark"}) {
        auto themed_again = run_page_script(view, with_theme(theme_in_print, theme));
        ASSERT_TRUE(themed_again.ok()) << themed_again.error();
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
    auto stored = run_page_script(view, store_sent_event);
    ASSERT_TRUE(stored.ok()) << stored.error();
    const auto shots = requested_screenshot_folder();

    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        auto shown = run_page_script(view, with_theme(show_card_in_group, theme));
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
        auto listed = run_page_script(view, with_theme(show_start_list, theme));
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
