// The inrX import and the team dialog in the real program, in both themes: the file dialog of
// read_inrx_people opens over the main window and is answered with a small inrX file, the
// people are imported, and a team of three of them is registered in "Registrer lag". The test
// checks that the panel and the dialog are laid out without cut text; with
// QUORVALINDE_SCREENSHOT_DIR set it also saves what the window shows, for a person to look at.
#include <gtest/gtest.h>

#include <memory>
#include <fstream>
#include <sstream>

#include "sqlite/sqlite.hpp"
#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Answers the first visible file chooser with `file`, once the chooser has it selected (it
// loads the folder first), and records the dialog's title and the window it was opened over.
struct ChooserAnswer {
    // The path is also compared with the one the chooser reports, so it should be given in the
    // absolute form that GTK returns.
    std::filesystem::path file;
    std::string title;
    // Kept just to be compared with the main window; it stays null when the dialog was opened over
    // no window.
    GtkWindow* owner = nullptr;
    // Null until a dialog is found, which also tells tick whether it is still searching or already
    // waiting for the selection.
    GtkWindow* chooser = nullptr;
    // Set after the response is sent, so the test can tell that a dialog really was opened and
    // accepted.
    bool answered = false;

    // GLib keeps the bare pointer until tick asks to be removed, so the object has to stay in
    // place until the dialog has been answered.
    void start() { g_timeout_add(20, &ChooserAnswer::tick, this); }
    // Static because GLib calls a plain C function; the object travels through the untyped
    // argument. It runs from the main loop every 20 ms, while the page script is waiting.
    static gboolean tick(gpointer self) {
        auto* a = static_cast<ChooserAnswer*>(self);
        if (!a->chooser) {
            // The list belongs to the caller but the windows in it do not, so the list alone is
            // freed.
            GList* all = gtk_window_list_toplevels();
            for (GList* it = all; it; it = it->next)
                if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) a->chooser = GTK_WINDOW(it->data);
            g_list_free(all);
            // The timer may be started before the page has asked for a file, so finding no dialog
            // simply means trying again.
            if (!a->chooser) return G_SOURCE_CONTINUE;
            // GTK may return null for an untitled window, and a std::string must not be built from
            // null.
            a->title = gtk_window_get_title(a->chooser) ? gtk_window_get_title(a->chooser) : "";
            a->owner = gtk_window_get_transient_for(a->chooser);
            // The chooser takes up the file while the main loop runs, so the callback returns here
            // and looks at the result on a later tick.
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(a->chooser), a->file.c_str());
            return G_SOURCE_CONTINUE;
        }
        // The returned text is a fresh copy, or null while nothing is selected. It must be freed
        // after the comparison, and g_free accepts null.
        char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(a->chooser));
        const bool ready = chosen && a->file == chosen;
        g_free(chosen);
        if (!ready) {
            // Asks for the same file once more and waits another 20 ms. Accepting earlier could
            // hand the program no file at all.
            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(a->chooser), a->file.c_str());
            return G_SOURCE_CONTINUE;
        }
        // The answer goes through the dialog's normal response, as if its button had been pressed.
        // Afterwards the timer is removed, so the chooser pointer is not used by it again.
        gtk_dialog_response(GTK_DIALOG(a->chooser), GTK_RESPONSE_ACCEPT);
        a->answered = true;
        return G_SOURCE_REMOVE;
    }
};

// Returns nothing because the ASSERT macros leave the function with a bare return.
void build_inrx_file(const std::filesystem::path& file) {
    std::ifstream in(std::string(QUORVALINDE_SOURCE_DIR) + "/tests/fixtures/inrx-storage.sql");
    std::stringstream sql;
    sql << in.rdbuf();
    // The connection is local and is released when the function ends, before the program is asked
    // to read the file.
    auto connection = sqlite::Connection::open(file);
    ASSERT_TRUE(connection.ok()) << connection.error();
    // The updates follow the fixture in one batch, since the rows they change must exist first.
    // This also requires the fixture's last statement to end with a semicolon.
    auto filled = connection->exec(sql.str() + "UPDATE Klubb SET nsfId = '3120' WHERE Id = 2; UPDATE Deltaker SET nsfId = '101' WHERE Id = 5;");
    ASSERT_TRUE(filled.ok()) << filled.error();
}

// The submenu is toggled only when it is closed, because a second click would fold it again. The
// script returns right after asking for the file; the dialog is answered by the timer.
constexpr const char* start_read = R"JS(
    await window.quorvalindeStateReady;
    document.querySelector('header nav [data-view="settings"]').click();
    const toggle = document.querySelector('[aria-controls="localAthletesSubmenu"]');
    if (toggle.getAttribute('aria-expanded') !== 'true') toggle.click();
    document.querySelector('.settings-menu [data-setting="inrxImportPanel"]').click();
    document.getElementById('inrxReadDatabase').click();
    return true;)JS";

// If the read fails, the status is returned alone, so the comparison in the test shows what the
// program said. Otherwise one person, whose label starts with Solvik, is ticked and imported. The
// last click starts a second read, and its dialog is still to be answered when the script returns.
constexpr const char* import_all = R"JS(
    const status = document.getElementById('inrxStatus');
    const until = async (done) => { while (!done()) await new Promise((resolve) => setTimeout(resolve, 20)); };
    await until(() => !status.textContent.startsWith('Åpner'));
    const found = status.textContent;
    if (!found.includes('funnet')) return { found };
    [...document.querySelectorAll('#inrxReadList label')].find((row) => row.textContent.startsWith('Solvik')).querySelector('input').click();
    document.getElementById('inrxImportChecked').click();
    await until(() => status.textContent.includes('importert'));
    const imported = status.textContent;
    document.getElementById('inrxReadDatabase').click();
    return { found, imported };)JS";

// Expects a constant named theme in front of it. The wait has no limit of its own and ends when
// the second read has reported its finds. Text counts as cut when its content is more than one
// pixel wider than its box. The columns stand side by side when the right one starts at or after
// the left one's end and their tops differ by less than two pixels.
constexpr const char* show_panel = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${theme}"]`).click();
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="inrxImportPanel"]').click();
    const status = document.getElementById('inrxStatus');
    while (!status.textContent.includes('funnet')) await new Promise((resolve) => setTimeout(resolve, 20));
    const first = document.querySelector('#inrxImportedList details');
    first.open = true;
    window.scrollTo(0, 0);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const panel = document.getElementById('inrxImportPanel');
    const cut = [...panel.querySelectorAll('label, summary, p, button')].filter((node) => node.scrollWidth > node.clientWidth + 1).length;
    const [left, right] = [...panel.querySelectorAll('.inrx-column')].map((column) => column.getBoundingClientRect());
    return { theme: document.documentElement.dataset.theme, status: status.textContent, cut,
             sideBySide: right.left >= left.right && Math.abs(right.top - left.top) < 2,
             rows: document.querySelectorAll('#inrxReadList label').length,
             imported: document.querySelectorAll('#inrxImportedList details').length };)JS";

// An event that allows teams, chosen in "Påmelding"; then one team saved and a second begun.
constexpr const char* register_team = R"JS(
    eventDatabase.push({ id: '2026-0412', internalName: 'Kretsmesterskap felt', externalName: 'KM felt 2026', organizer: '',
                         time: '', active: true, teamsAllowed: true });
    persistEvents();
    updateEventPresentation();
    window.dispatchEvent(new Event(quorvalindePage.events.eventContextChanged));
    document.querySelector('header nav [data-view="registration"]').click();
    const select = document.getElementById('eventNumber');
    select.value = '2026-0412';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    document.querySelector('#exerciseChoices input[value="Fin"]').click();
    document.getElementById('openTeamRegistration').click();
    const fill = (id, value) => {
      const input = document.getElementById(id);
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    fill('teamMember1', 'Per Berg · 400 · Varden Pistollag');
    fill('teamMember2', 'Åse Øye · 500 · Varden Pistollag');
    fill('teamMember3', 'Ola berg · 300 · Varden Pistollag');
    document.getElementById('teamChampionshipClass').value = 'M';
    document.getElementById('teamKm').checked = true;
    document.getElementById('teamSave').click();
    const message = document.getElementById('teamMessage');
    while (!message.textContent) await new Promise((resolve) => setTimeout(resolve, 20));
    const saved = message.textContent;
    fill('teamMember1', 'Per Berg · 400 · Varden Pistollag');
    fill('teamMember2', 'Anna Solvik · 100 · Bergli Pistolklubb');
    return saved;)JS";

// Measures the dialog that the team script left open. The tops are rounded before they are
// compared, so fields at 211.8, 212.1 and 212.4 all become 212 and count as one row.
constexpr const char* show_dialog = R"JS(
    document.querySelector(`input[name="appearance-theme"][value="${theme}"]`).click();
    const dialog = document.getElementById('teamRegistrationDialog');
    dialog.scrollTop = 0;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const cut = [...dialog.querySelectorAll('label, p, strong, button, legend')].filter((node) => node.scrollWidth > node.clientWidth + 1).length;
    const tops = [1, 2, 3].map((n) => Math.round(document.getElementById(`teamMember${n}`).getBoundingClientRect().top));
    return { theme: document.documentElement.dataset.theme, open: dialog.open, cut, membersInOneRow: new Set(tops).size === 1,
             notes: [1, 2, 3].map((n) => document.getElementById(`teamMemberNote${n}`).textContent),
             width: Math.round(dialog.getBoundingClientRect().width) };)JS";

// The script with the JS constant `theme` set first.
std::string with_theme(const char* script, const std::string& theme) { return "const theme = '" + theme + "';" + script; }

}  // namespace

TEST(InrxAndTeamsView, ImportedPeopleFormATeamAndBothViewsReadCleanly) {
    auto fixture = std::make_unique<ShellFixture>();
    WebKitWebView* view = fixture->view("main");
    ASSERT_TRUE(wait_for_page(view));
    const auto file = fixture->home().path() / "storage.db3";
    build_inrx_file(file);

    ChooserAnswer chooser{file};
    // Started before the click that opens the dialog, since that script goes on without choosing a
    // file itself.
    chooser.start();
    ASSERT_TRUE(run_page_script(view, start_read).ok());
    auto imported = run_page_script(view, import_all);
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_TRUE(chooser.answered);
    EXPECT_EQ(chooser.title, "Velg inrX-databasen storage.db3");
    // The web view is a child widget, so its toplevel is the window the dialog should be attached
    // to.
    EXPECT_EQ(chooser.owner, GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)))) << "the dialog belongs to the main window";
    // Both texts are compared at once: five people are in the file, and the single ticked one is
    // imported.
    EXPECT_EQ(Json::parse(*imported), Json::parse(R"({"found":"5 personer funnet. Velg dem du vil importere.",
        "imported":"1 utøvere importert fra inrX. 0 var allerede registrert."})"));

    // The second read, of the same file, answered as the first.
    ChooserAnswer again{file};
    // The previous script has already asked for this read, so the dialog may be open by now; the
    // timer finds it either way.
    again.start();
    const auto folder = requested_screenshot_folder();
    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        auto shown = run_page_script(view, with_theme(show_panel, theme));
        ASSERT_TRUE(shown.ok()) << shown.error();
        auto state = Json::parse(*shown);
        EXPECT_EQ(state["theme"], theme);
        EXPECT_EQ(state["cut"], 0);
        EXPECT_EQ(state["sideBySide"], true);
        // Five people were read and one is already imported, so four remain to choose from and one
        // stands in the other list.
        EXPECT_EQ(state["rows"], 4);
        EXPECT_EQ(state["imported"], 1);
        if (folder) {
            EXPECT_TRUE(save_page_snapshot(view, *folder / ("inrx-import-" + theme + ".png")));
        }
    }

    // Import the rest, then a team of three Varden shooters.
    auto rest = run_page_script(view, R"JS(
        const status = document.getElementById('inrxStatus');
        document.getElementById('inrxImportAll').click();
        while (!status.textContent.includes('importert')) await new Promise((resolve) => setTimeout(resolve, 20));
        return status.textContent;)JS");
    ASSERT_TRUE(rest.ok()) << rest.error();
    // The result is compared as JSON text, which is why the quotation marks are part of it. The
    // four are those left after the first import.
    EXPECT_EQ(*rest, "\"4 utøvere importert fra inrX. 0 var allerede registrert.\"");
    // Comes after the full import because the member fields name people from the file. It saves
    // one team and then fills two fields of the next without saving.
    auto saved = run_page_script(view, register_team);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, "\"Varden Pistollag 1 er lagret lokalt som Lag 1.\"");
    // The dialog stays open through both rounds, so the half-filled second team is what is
    // measured and photographed.
    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        auto shown = run_page_script(view, with_theme(show_dialog, theme));
        ASSERT_TRUE(shown.ok()) << shown.error();
        auto state = Json::parse(*shown);
        EXPECT_EQ(state["open"], true);
        EXPECT_EQ(state["cut"], 0);
        EXPECT_EQ(state["membersInOneRow"], true);
        EXPECT_LE(state["width"].get<int>(), 760);
        // Per Berg belongs to the team just saved, so his note refuses him. Anna Solvik is on no
        // team, so hers gives her number and club.
        EXPECT_EQ(state["notes"][0], "Allerede på laget «Varden Pistollag 1» · Fin. Kan ikke legges på et annet lag.");
        EXPECT_EQ(state["notes"][1], "100 · Bergli Pistolklubb");
        if (folder) {
            EXPECT_TRUE(save_page_snapshot(view, *folder / ("registrer-lag-" + theme + ".png")));
        }
    }
}
