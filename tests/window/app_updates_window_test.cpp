// Program updates in the real program: the page's web-service origin points at a manifest on
// loopback (a libsoup server on this test's main loop), the first check offers the newer
// version in the header and the panel "Last ned oppdatering", and the download asked for from
// the notice is refused by the real command, since the address is not on the program's own
// web service; the progress dialog then shows the failure. With QUORVALINDE_SCREENSHOT_DIR set,
// the panel with the notice and both dialogs are saved in both themes at 1440 and 1024 px.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "loopback_service.hpp"
#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Filled in once the server is listening and read by serve for each manifest request. It sits at
// file level because serve is a plain callback registered with null user data and has no other way
// to learn the address.
std::string manifest_origin;

// The page's own origin differs from the loopback one, so without the allow-origin header its
// fetch could not read the reply; no-store keeps WebKit from answering a later check out of its
// cache.
void answer(SoupServerMessage* message, unsigned status, const std::string& body) {
    auto* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_server_message_set_status(message, status, nullptr);
    // The body is a temporary in serve's calls and is gone when this returns, so libsoup has to
    // copy the bytes.
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
}

void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
    const std::string at = path;
    if (at == "/api/health.php") return answer(message, 200, R"({"status":"ok"})");
    // The version is one step above the running 0.229.0, which is what makes the page offer it.
    // Sixty-four c's have the form of a SHA-256 digest in hex, so the refusal the test expects
    // concerns the address and not a malformed digest.
    if (at == "/appz/latest.json")
        return answer(message, 200,
                      R"({"version":"0.230.0","downloadUrl":")" + manifest_origin +
                          R"(/appz/Quorvalinde-0.230.0-setup.exe","sizeBytes":48234496,"sha256":")" +
                          std::string(64, 'c') + R"("})");
    answer(message, 404, R"({"error":"ukjent"})");
}

// The status line is read twice, as offer before the click and as status after the dialog is
// closed, because the failed download overwrites it. The polling helper gives up after 400 turns
// of 25 ms, about ten seconds, and the script then returns what it finds, so a stuck dialog shows
// up as a failed expectation with its text.
constexpr const char* offer_and_refusal = R"JS(
    await window.quorvalindeUpdateCheckReady;
    const until = async (condition) => { for (let i = 0; i < 400 && !condition(); i += 1) await new Promise((r) => setTimeout(r, 25)); return condition(); };
    const offer = document.getElementById('updateCheckStatus').textContent;
    const notice = !document.getElementById('appUpdateNotice').hidden;
    document.querySelector('#appUpdateNotice button').click();
    const focused = document.activeElement.id;
    document.getElementById('updateDownload').click();
    await until(() => !document.querySelector('#updateProgressDialog .update-progress-close').disabled);
    const state = document.querySelector('#updateProgressDialog .update-progress-state').textContent;
    const detail = document.querySelector('#updateProgressDialog .update-progress-detail').textContent;
    document.querySelector('#updateProgressDialog .update-progress-close').click();
    return { offer, notice, focused, state, detail, status: document.getElementById('updateCheckStatus').textContent };)JS";

// Shows the settings panel, or one of the dialogs, in a theme; answers what a reader would find
// cut or overlapping.
constexpr const char* show = R"JS(
    document.querySelector('input[name="appearance-theme"][value="THEME"]').click();
    for (const open of document.querySelectorAll('dialog[open]')) open.close();
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="softwareUpdates"]').click();
    if ('SHOWN' !== 'panel') document.getElementById('SHOWN').showModal();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const boxes = [...document.querySelectorAll('#softwareUpdates, #appUpdateNotice button, dialog[open], dialog[open] *')]
      .filter((box) => box.getClientRects().length > 0 && box.tagName !== 'PROGRESS');
    const cut = boxes.filter((box) => box.scrollWidth > box.clientWidth + 1).map((box) => box.id || box.getAttribute('class') || box.tagName);
    const notice = document.querySelector('#appUpdateNotice').getBoundingClientRect();
    const tools = document.querySelector('header .version-tools').getBoundingClientRect();
    return { theme: document.documentElement.dataset.theme, cut, overlap: notice.right > tools.left, shown: boxes.length };)JS";

// Fills in the two placeholders of show. With "panel" the script's test becomes 'panel' !==
// 'panel', so no dialog is opened and the settings panel itself is measured.
std::string show_script(const std::string& theme, const std::string& shown) {
    std::string text = show;
    text.replace(text.find("THEME"), 5, theme);
    // The placeholder occurs twice, in the comparison and in the element lookup. The search
    // restarts from the beginning after each replacement, so a value that itself contained SHOWN
    // would make this loop endless.
    for (std::size_t at; (at = text.find("SHOWN")) != std::string::npos;) text.replace(at, 5, shown);
    return text;
}

}  // namespace

TEST(AppUpdatesWindow, OffersTheNewerVersionAndShowsTheRefusedDownload) {
    start_shell_display();
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, serve, nullptr, nullptr);
    std::string listen_failure;
    // The port is known only once the server listens, so this comes before the page is pointed at
    // the service. An empty result means failure, with the reason in listen_failure.
    manifest_origin = listen_on_loopback(server, listen_failure);
    ASSERT_FALSE(manifest_origin.empty()) << listen_failure;

    TempHome home;
    const auto folder = requested_screenshot_folder();
    auto shell = std::make_unique<ShellStart>(home);
    WebKitWebView* view = shell->view("main");
    ASSERT_TRUE(wait_for_page(view));
    ASSERT_TRUE(point_page_at_service(view, manifest_origin));

    auto flow = run_page_script(view, offer_and_refusal);
    ASSERT_TRUE(flow.ok()) << flow.error();
    const auto seen = Json::parse(*flow);
    // The page shortens the versions: 0.230.0 in the manifest reads as 0.230.
    EXPECT_EQ(seen["offer"], "Ny versjon 0.230 er tilgjengelig. Du har 0.229.") << *flow;
    EXPECT_EQ(seen["notice"], true);
    EXPECT_EQ(seen["focused"], "updateDownload");
    EXPECT_EQ(seen["state"], "Nedlastingen feilet");
    EXPECT_EQ(seen["detail"], "Oppdateringen må hentes fra HTTPS-mappen appz på quorvalinde.no.");
    EXPECT_EQ(seen["status"], "Kunne ikke laste ned oppdateringen: Oppdateringen må hentes fra HTTPS-mappen appz på quorvalinde.no.");

    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    for (const int width : {1440, 1024}) {
        gtk_window_resize(window, width, 900);
        // The resize is a request that takes effect later, so the loop runs until the page itself
        // reports the new width; measuring sooner would test the old layout.
        ASSERT_TRUE(pump_until([&] {
            auto seen = run_page_script(view, "return window.innerWidth;");
            return seen.ok() && Json::parse(*seen).get<int>() == width;
        }));
        for (const std::string theme : {"light", "dark"}) {
            for (const std::string shown : {"panel", "updateConfirmation", "updateProgressDialog"}) {
                SCOPED_TRACE(theme + " " + shown + " " + std::to_string(width));
                auto drawn = run_page_script(view, show_script(theme, shown));
                ASSERT_TRUE(drawn.ok()) << drawn.error();
                const auto state = Json::parse(*drawn);
                EXPECT_EQ(state["theme"], theme);
                // With no visible boxes the list of cut ones would be empty too, and the next
                // check would pass without having measured anything.
                EXPECT_GT(state["shown"].get<int>(), 0);
                EXPECT_EQ(state["cut"], Json::array()) << *drawn;
                EXPECT_EQ(state["overlap"], false);
                if (folder) {
                    EXPECT_TRUE(save_page_snapshot(view, *folder / ("app-updates-" + shown + "-" + theme + "-" +
                                                                   std::to_string(width) + ".png")));
                }
            }
        }
    }
    ASSERT_TRUE(shell->finish_writes().ok());
    g_object_unref(server);
}
