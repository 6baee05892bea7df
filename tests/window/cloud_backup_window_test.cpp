// The online backup in the real program: the row "Nettbackup" signs in against a fake web
// service on loopback (a libsoup server on this test's main loop), lists the club's backups and
// uploads a fresh copy of the database made by the program, as a multipart form. The backup
// panel is checked for cut text at 1440 and 1024 pixels in both themes; with
// QUORVALINDE_SCREENSHOT_DIR set it is photographed there, for a person to look at.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "loopback_service.hpp"
#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Filled by serve through its data pointer and read by the test after the page has finished. The
// count shows whether one click sent more than one upload; last keeps the raw body of the latest.
struct Uploads {
    int count = 0;
    std::string last;
};

// The web service as the online backup sees it: one account and its two backups.
void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* uploads = static_cast<Uploads*>(data);
    const std::string method = soup_server_message_get_method(message);
    // A browser's preflight request carries no Authorization header, so it is answered before the
    // path and token are looked at. With a 401 here the page would never send the real request.
    if (method == "OPTIONS") return answer_json(message, 204, "");
    const std::string at = path;
    auto* body = soup_server_message_get_request_body(message);
    // The length is passed explicitly because an uploaded database holds zero bytes, and a string
    // built from the pointer alone would end at the first one. A body without data becomes an
    // empty string.
    const std::string sent(body->data ? body->data : "", body->length);
    if (at == "/api/health.php") return answer_json(message, 200, R"({"status":"ok"})");
    if (at == "/api/login.php") {
        // The values are matched with their quotes, so a longer address or password that merely
        // contains the right one is refused.
        if (sent.find("\"post@bergli.no\"") == std::string::npos || sent.find("\"hemmelig\"") == std::string::npos)
            return answer_json(message, 401, R"({"error":"Feil e-post eller passord."})");
        return answer_json(message, 200, R"({"token":"tok-nett","account":{"name":"Bergli Pistolklubb","email":"post@bergli.no"}})");
    }
    if (at == "/api/backups.php") {
        const char* bearer = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Authorization");
        // The header lookup gives null when the header is missing, so that is tested before a
        // string is made of it. Only the token handed out by the login above is accepted, so a
        // listing or an upload that succeeds proves that the page kept it and sent it along.
        if (!bearer || std::string(bearer) != "Bearer tok-nett") return answer_json(message, 401, R"({"error":"Utløpt"})");
        if (method == "POST") {
            uploads->count += 1;
            uploads->last = sent;
            return answer_json(message, 200, R"({"ok":true})");
        }
        // The list is fixed and does not grow after an upload. The second entry's 921600 bytes
        // divided by 1048576 is 0.879, which the page must show as "0,88 MB"; the test checks that
        // row.
        return answer_json(message, 200,
                           R"({"backups":[{"id":4,"filename":"Quorvalinde nettbackup 2026-05-30_18-02-11.db","size_bytes":1835008,"sha256":"00"},)"
                           R"({"id":3,"filename":"Vårstevne før premieutdeling.db","size_bytes":921600,"sha256":"00"}]})");
    }
    answer_json(message, 404, R"({"error":"ukjent"})");
}

// until looks every 25 ms, at most 800 times, so about 20 seconds. Its result is not used: a step
// that times out shows up as a wrong text in the returned object. The state before signing in is
// read first, and the upload is clicked after the wait for the list.
constexpr const char* sign_in_and_upload = R"JS(
    await window.quorvalindeStateReady;
    const until = async (condition) => { for (let i = 0; i < 800 && !condition(); i += 1) await new Promise((r) => setTimeout(r, 25)); return condition(); };
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="backup"]').click();
    const byId = (id) => document.getElementById(id);
    const before = { refresh: byId('refreshCloudBackups').disabled, status: byId('cloudBackupStatus').textContent };
    const form = byId('cloudBackupLogin');
    form.elements.email.value = 'post@bergli.no';
    form.elements.password.value = 'hemmelig';
    form.requestSubmit();
    await until(() => byId('cloudBackupStatus').textContent.startsWith('2 nettbackuper'));
    const listed = byId('cloudBackupStatus').textContent;
    byId('uploadCurrentCloudBackup').click();
    await until(() => !byId('cloudBackupSuccess').hidden);
    return { before, listed, account: byId('cloudBackupAccount').textContent,
             connectivity: byId('cloudBackupConnectivity').textContent,
             success: byId('cloudBackupSuccess').textContent,
             rows: [...byId('cloudBackupList').children].map((item) => item.textContent) };)JS";

// A box counts as cut when its content is more than 1 pixel wider than the box and its overflow is
// not visible. It counts as outside when its right edge passes the panel's by more than 1 pixel.
// Boxes that are not drawn are left out. The two animation frames let the new theme and scroll
// position take effect before measuring.
constexpr const char* show_panel = R"JS(
    document.querySelector('input[name="appearance-theme"][value="THEME"]').click();
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="backup"]').click();
    document.querySelector('.cloud-backup-row').scrollIntoView({ block: 'start' });
    window.scrollBy(0, -80);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const row = document.querySelector('.cloud-backup-row');
    const boxes = [row, ...row.querySelectorAll('*')].filter((box) => box.getClientRects().length > 0);
    const cut = boxes.filter((box) => box.scrollWidth > box.clientWidth + 1 && getComputedStyle(box).overflowX !== 'visible').length;
    const panel = document.getElementById('backup').getBoundingClientRect();
    const outside = boxes.filter((box) => box.getBoundingClientRect().right > panel.right + 1).length;
    return { theme: document.documentElement.dataset.theme, width: window.innerWidth, cut, outside };)JS";

std::string panel_script(const std::string& theme) {
    std::string text = show_panel;
    text.replace(text.find("THEME"), 5, theme);
    return text;
}

// The resize is only a request, and the page learns its new width later, so the page itself is
// asked until it reports that width. The height is not waited for.
bool resize_to(WebKitWebView* view, int width) {
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    gtk_window_resize(window, width, 900);
    return pump_until([&] {
        auto seen = run_page_script(view, "return window.innerWidth;");
        return seen.ok() && Json::parse(*seen).get<int>() == width;
    });
}

}  // namespace

TEST(CloudBackupWindow, SignsInListsAndUploadsAFreshCopyOnLoopback) {
    start_shell_display();
    Uploads uploads;
    SoupServer* server = soup_server_new(nullptr, nullptr);
    // The handler gets a pointer to uploads, which therefore has to outlive the server's use of
    // it. The null path makes serve the handler for every path.
    soup_server_add_handler(server, nullptr, serve, &uploads, nullptr);
    std::string listen_failure;
    const std::string origin = listen_on_loopback(server, listen_failure);
    ASSERT_FALSE(origin.empty()) << listen_failure;

    TempHome home;
    auto start = std::make_unique<ShellStart>(home);
    WebKitWebView* view = start->view("main");
    ASSERT_TRUE(wait_for_page(view));
    // Done before anything signs in, so the login, the listing and the upload all go to the
    // loopback server.
    ASSERT_TRUE(point_page_at_service(view, origin));

    const auto folder = requested_screenshot_folder();
    // The signed-out panel has to be measured before the sign-in script runs, since the page stays
    // signed in afterwards.
    for (const int width : {1024, 1440}) {
        ASSERT_TRUE(resize_to(view, width));
        for (const std::string theme : {"light", "dark"}) {
            SCOPED_TRACE("signed out " + std::to_string(width) + " " + theme);
            auto drawn = run_page_script(view, panel_script(theme));
            ASSERT_TRUE(drawn.ok()) << drawn.error();
            EXPECT_EQ(Json::parse(*drawn)["cut"], 0) << *drawn;
            EXPECT_EQ(Json::parse(*drawn)["outside"], 0) << *drawn;
            if (folder) {
                EXPECT_TRUE(save_page_snapshot(view, *folder / ("nettbackup-utlogget-" + std::to_string(width) + "-" + theme + ".png")));
            }
        }
    }

    auto done = run_page_script(view, sign_in_and_upload);
    ASSERT_TRUE(done.ok()) << done.error();
    const auto seen = Json::parse(*done);
    // true means the refresh button was disabled while nobody was signed in.
    EXPECT_EQ(seen["before"]["refresh"], true) << *done;
    EXPECT_EQ(seen["before"]["status"], "Logg inn for å laste opp og hente nettbackuper.");
    EXPECT_EQ(seen["listed"], "2 nettbackuper lagret. Sletting kan gjøres i brukerportalen.");
    EXPECT_EQ(seen["account"], "Nettbackupkonto: Bergli Pistolklubb (post@bergli.no)");
    EXPECT_EQ(seen["connectivity"], "Tilkoblet nettbackup.");
    EXPECT_EQ(seen["success"],
              "Nettbackup fullført. En komplett sikkerhetskopi er lastet opp til post@bergli.no og er tilgjengelig i "
              "brukerportalen og administratorens backupoversikt.");
    EXPECT_EQ(seen["rows"][1], "Vårstevne før premieutdeling.db · 0,88 MB Last ned for gjenoppretting");
    // Stops the test here unless exactly one upload came, as the checks below read the body of
    // that upload.
    ASSERT_EQ(uploads.count, 1);
    // In a multipart form an empty line parts a field's headers from its value, so this matches
    // the field name together with its whole start of value.
    EXPECT_NE(uploads.last.find("name=\"upload_source\"\r\n\r\ndesktop_snapshot"), std::string::npos);
    EXPECT_NE(uploads.last.find("Content-Type: application/octet-stream"), std::string::npos);
    // An SQLite file begins with these 15 characters and a zero byte. The zero is appended
    // separately because a string made from a literal stops before it. Finding it shows that the
    // binary content arrived and not just a file name.
    EXPECT_NE(uploads.last.find(std::string("SQLite format 3") + '\0'), std::string::npos);

    for (const int width : {1440, 1024}) {
        ASSERT_TRUE(resize_to(view, width));
        for (const std::string theme : {"light", "dark"}) {
            SCOPED_TRACE(std::to_string(width) + " " + theme);
            auto drawn = run_page_script(view, panel_script(theme));
            ASSERT_TRUE(drawn.ok()) << drawn.error();
            const auto state = Json::parse(*drawn);
            EXPECT_EQ(state["theme"], theme);
            EXPECT_EQ(state["cut"], 0) << *drawn;
            EXPECT_EQ(state["outside"], 0) << *drawn;
            if (folder) {
                EXPECT_TRUE(save_page_snapshot(view, *folder / ("nettbackup-" + std::to_string(width) + "-" + theme + ".png")));
            }
        }
    }
    // Pending writes are finished while the shell and its home folder still exist; both are
    // destroyed when the test returns.
    ASSERT_TRUE(start->finish_writes().ok());
    soup_server_disconnect(server);
    // Gives back the reference that soup_server_new returned, after the server has stopped
    // listening.
    g_object_unref(server);
}
