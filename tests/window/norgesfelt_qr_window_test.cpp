// The Norgesfelt self-service QR dialog in the real program: signed in against a fake web service
// on loopback (a libsoup server on this test's main loop that answers the event's QR token), the
// dialog "Vis på skjerm" opens shows the event line and the drawn code, nothing cut and no raw
// text, in the light and the dark theme at 1440 and 1024 px. "Skriv ut QR-kode" opens the system
// print dialog over the main window through print_start_groups, and the page as the printer gets
// it on the start lists' paper holds the dialog's sheet alone on one page (read back with pdfinfo,
// pdftotext and pdfimages). With QUORVALINDE_SCREENSHOT_DIR set the dialog is photographed and the
// printed sheet kept.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <libsoup/soup.h>

#include <optional>
#include <regex>
#include <thread>
#include <string>

#include "loopback_service.hpp"
#include "requested_snapshot.hpp"
#include "start_group_printing/print_start_groups.hpp"
#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
    const std::string method = soup_server_message_get_method(message);
    if (method == "OPTIONS") return answer_json(message, 204, "");
    const std::string at = path;
    auto* body = soup_server_message_get_request_body(message);
    const std::string sent(body->data ? body->data : "", body->length);
    if (at == "/api/health.php") return answer_json(message, 200, R"({"status":"ok"})");
    if (at == "/api/login.php") return answer_json(message, 200, R"({"token":"tok-moss","account":{"name":"Moss PK"}})");
    if (at == "/api/portal-overview.php")
        return answer_json(message, 200,
                           R"({"account":{"account_type":"club","id":12,"name":"Moss PK"},)"
                           R"("club":{"nsf_club_id":"12345","name":"Moss Pistolklubb"}})");
    if (at == "/api/norgesfelt-self-service.php") {
        auto action = [&](const char* name) { return sent.find(std::string("\"action\":\"") + name + "\"") != std::string::npos; };
        if (action("get_event_qr"))
            return answer_json(message, 200,
                               R"({"token":"QR7Moss2026","events":[{"name":"Norgesfelt Moss","number":"260502",)"
                               R"("startsAt":"2026-06-06T10:00:00+02:00"}]})");
        if (action("list")) return answer_json(message, 200, R"({"cards":[]})");
        return answer_json(message, 200, R"({"ok":true})");
    }
    answer_json(message, 404, R"({"error":"ukjent"})");
}

// A Norgesfelt event allowing mobile registration whose QR code has been generated.
constexpr const char* store_event = R"JS(
    await window.quorvalindeStateReady;
    eventDatabase.push({ id: '260502', internalName: 'Norgesfelt', externalName: 'Norgesfelt Moss', date: '06.06.2026', time: '10.00',
      organizer: 'Moss PK', place: 'Moss', active: true, courseTemplate: 'norgesfelt', norgesfeltMobileEnabled: true,
      norgesfeltSelfService: true, norgesfeltEventQr: true });
    await quorvalindePersistSqliteState({ throwOnError: true });
    persistEvents();
    updateEventChoices();
    window.dispatchEvent(new Event(quorvalindePage.events.eventContextChanged));
    return eventDatabase.length;)JS";

// The panel, then the dialog of "Vis på skjerm"; answers what a reader would check.
constexpr const char* show_dialog = R"JS(
    const until = async (condition) => { for (let i = 0; i < 400 && !condition(); i += 1) await new Promise((r) => setTimeout(r, 25)); return condition(); };
    const open = document.getElementById('nfQrDialog');
    if (open?.open) open.close();
    document.body.getBoundingClientRect();  // the page behind is no longer inert for the clicks below
    document.querySelector('input[name="appearance-theme"][value="THEME"]').click();
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="norgesfelt-mobile-settings"]').click();
    window.scrollTo(0, 0);
    // Opening the panel loads the event's QR again; its buttons wait while it is asked for.
    const show = document.getElementById('nfQrShow');
    await until(() => !show.hidden && !show.disabled);
    show.click();
    const dialog = document.getElementById('nfQrDialog');
    await until(() => dialog.open && dialog.querySelector('.nf-qr-image')?.complete && dialog.querySelector('.nf-qr-image').naturalWidth > 0);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const boxes = [dialog, ...dialog.querySelectorAll('*')].filter((box) => box.getClientRects().length > 0);
    const cut = boxes.filter((box) => box.scrollWidth > box.clientWidth + 1 && getComputedStyle(box).overflowX === 'visible'
      && box.tagName !== 'IMG').map((box) => box.tagName + '.' + box.className);
    const frame = dialog.getBoundingClientRect();
    const image = dialog.querySelector('.nf-qr-image').getBoundingClientRect();
    return { open: dialog.open, message: document.getElementById('nfQrMessage').textContent,
             heading: dialog.querySelector('h2, h3').textContent, lines: dialog.querySelector('.nf-qr-lines').innerText.trim(),
             caption: dialog.querySelector('figcaption').textContent, text: dialog.innerText,
             imageInside: image.left >= frame.left && image.right <= frame.right && image.bottom <= frame.bottom,
             onScreen: frame.top >= 0 && frame.bottom <= window.innerHeight && frame.left >= 0 && frame.right <= window.innerWidth,
             raw: /undefined|\[object Object\]/.test(dialog.innerText), cut };)JS";

constexpr const char* print_qr = R"JS(
    document.getElementById('nfQrPrint').click();
    return true;)JS";

constexpr const char* print_error = R"JS(
    const line = document.querySelector('#nfQrDialog .nf-qr-print-error');
    return { hidden: line.hidden, text: line.textContent, open: document.getElementById('nfQrDialog').open };)JS";

std::string with_theme(std::string script, const std::string& theme) {
    script.replace(script.find("THEME"), 5, theme);
    return script;
}

bool resize_to(WebKitWebView* view, int width) {
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    gtk_window_resize(window, width, 900);
    return pump_until([&] {
        auto seen = run_page_script(view, "return window.innerWidth;");
        return seen.ok() && Json::parse(*seen).get<int>() == width;
    });
}

// Answers the system print dialog from inside its own loop, as a user would: "Print to File"
// into `file` as PDF, then "Print".
struct PrintDialogWatch {
    GtkWindow* dialog = nullptr;
    GtkWindow* owner = nullptr;
    bool answered = false;
};

// Cancels the system print dialog once it shows, noting the window it stands over.
void answer_print_dialog(PrintDialogWatch& watch) {
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* seen = static_cast<PrintDialogWatch*>(data);
            GList* all = gtk_window_list_toplevels();
            for (GList* it = all; it; it = it->next)
                if (GTK_IS_PRINT_UNIX_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
                    seen->dialog = GTK_WINDOW(it->data);
            g_list_free(all);
            if (!seen->dialog) return G_SOURCE_CONTINUE;
            seen->owner = gtk_window_get_transient_for(seen->dialog);
            seen->answered = true;
            gtk_dialog_response(GTK_DIALOG(seen->dialog), GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
        },
        &watch);
}

}  // namespace

TEST(NorgesfeltQrWindow, TheQrDialogReadsAsFinishedAndPrintsItsSheetAlone) {
    start_shell_display();
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, serve, nullptr, nullptr);
    std::string listen_failure;
    const std::string origin = listen_on_loopback(server, listen_failure);
    ASSERT_FALSE(origin.empty()) << listen_failure;

    ShellFixture fixture;
    WebKitWebView* view = fixture.view("main");
    const auto shots = requested_screenshot_folder();
    ASSERT_TRUE(wait_for_page(view));
    ASSERT_TRUE(point_page_at_service(view, origin));
    ScriptBoxAnswerer boxes([](const std::string&) { return GTK_RESPONSE_OK; });

    auto signed_in = run_page_script(view, club_sign_in_script("post@moss.no"));
    ASSERT_TRUE(signed_in.ok()) << signed_in.error();
    ASSERT_EQ(*signed_in, "true");
    auto stored = run_page_script(view, store_event);
    ASSERT_TRUE(stored.ok()) << stored.error();

    const std::string event_line = "Norgesfelt Moss · Stevnenummer 260502 · 06.06.2026, 10:00";
    for (const int width : {1440, 1024}) {
        ASSERT_TRUE(resize_to(view, width));
        for (const std::string theme : {"light", "dark"}) {
            SCOPED_TRACE(theme + " " + std::to_string(width));
            auto shown = run_page_script(view, with_theme(show_dialog, theme));
            ASSERT_TRUE(shown.ok()) << shown.error();
            const auto dialog = Json::parse(*shown);
            EXPECT_EQ(dialog["open"], true) << *shown;
            EXPECT_EQ(dialog["heading"], "Norgesfelt · Skann for å føre resultat");
            EXPECT_EQ(dialog["lines"], event_line);
            EXPECT_EQ(dialog["caption"], "Felles QR-kode for stevnet");
            EXPECT_NE(dialog["text"].get<std::string>().find("Logg inn med utøverkontoen din og før åtte hold."), std::string::npos);
            EXPECT_EQ(dialog["imageInside"], true);
            EXPECT_EQ(dialog["onScreen"], true) << *shown;
            EXPECT_EQ(dialog["raw"], false);
            EXPECT_EQ(dialog["cut"], Json::array()) << *shown;
            save_requested_snapshot(view, "norgesfelt-qr-" + theme + "-" + std::to_string(width));
        }
    }

    // With the dialog open (the dark theme shown last), the page as the printer gets it on the
    // start lists' paper (A4 landscape, 10 mm margins): the dialog's sheet alone, on one page.
    PdfRequest request;
    static_cast<PageLayout&>(request) = start_list_layout();
    request.file = fixture.home().path() / "norgesfelt-qr.pdf";
    std::optional<PrintOutcome> outcome;
    bool printed = false;
    std::thread printer([&] {
        auto started = fixture.shell().window_handle("main")->print_to_pdf(request);
        if (started) outcome = started->receive();
        printed = true;
    });
    const bool done = pump_until([&] { return printed; }, std::chrono::seconds(60));
    printer.join();
    ASSERT_TRUE(done);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_EQ(outcome->kind, PrintOutcome::Kind::done) << outcome->error;
    if (shots) tool_output({"cp", request.file.string(), (*shots / "norgesfelt-qr-utskrift.pdf").string()});
    const std::string info = tool_output({"pdfinfo", request.file.string()});
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+1\\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Page size:\\s+842 x 595 pts"))) << info;
    const std::string text = tool_output({"pdftotext", request.file.string(), "-"});
    for (const char* wanted : {"Norgesfelt · Skann for å føre resultat", "Norgesfelt Moss · Stevnenummer 260502 · 06.06.2026",
                               "Felles QR-kode for stevnet", "Logg inn med utøverkontoen din og før åtte hold."})
        EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\n" << text;
    // Only the dialog's sheet: not its button, nor the page behind it.
    for (const char* unwanted : {"Lukk", "Stevneregister", "Norgesfelt · egenregistrering på mobil"})
        EXPECT_EQ(text.find(unwanted), std::string::npos) << unwanted << "\n" << text;
    // The code is printed as one image.
    const std::string images = tool_output({"pdfimages", "-list", request.file.string()});
    EXPECT_TRUE(std::regex_search(images, std::regex("\\n\\s*1\\s+0\\s+image\\s"))) << images;

    // "Skriv ut QR-kode" opens the system print dialog over the main window
    // through print_start_groups; it is cancelled, and the page keeps the dialog open with no error.
    PrintDialogWatch watch;
    answer_print_dialog(watch);
    auto printing = run_page_script(view, print_qr);
    ASSERT_TRUE(printing.ok()) << printing.error();
    ASSERT_TRUE(pump_until([&] { return watch.answered; }, std::chrono::seconds(60))) << "no print dialog opened";
    EXPECT_EQ(watch.owner, GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
    Json after;
    ASSERT_TRUE(pump_until([&] {
        auto answer = run_page_script(view, print_error);
        if (!answer.ok()) return false;
        after = Json::parse(*answer);
        return true;
    }, std::chrono::seconds(10)));
    EXPECT_EQ(after["hidden"], true) << after.dump();
    EXPECT_EQ(after["open"], true);

    g_object_unref(server);
}
