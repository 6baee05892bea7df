// The tablets in the real program: signed in against a fake web service on loopback (a libsoup
// server on this test's main loop, the page's web-service origin pointed at it before the
// document loads), the panel "Nettbrett" lists two devices and draws the pairing QR code, and a
// quick-pistol event set up for tablets is locked, published and given its series by the
// service, after which the start group's receipt table shows them. Both views are checked for
// cut text in both themes at 1440 and 1024 px; with QUORVALINDE_SCREENSHOT_DIR set they are saved
// for a person to look at.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "loopback_service.hpp"
#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The series the tablets have sent: 12 for Kari (a complete card), 7 for Ola (one with a
// deduction), a DNS for Per.
std::string results_answer() {
    // Everything built here must agree with the totals the test expects further down, so a change
    // to a count, a score or a status here has to be followed there.
    std::string items;
    // Joins the items with commas: the first goes in bare and later ones get a leading comma, so
    // the array never ends in one, which JSON would refuse.
    auto add = [&](const std::string& item) { items += (items.empty() ? "" : ",") + item; };
    // Registration "ra" gets series 0 to 11 with 46 points each (10 + 10 + 9 + 9 + 8, the X
    // counting ten). That is 12 × 46 = 552, the total expected after publishing and again in the
    // receipt table.
    for (int series = 0; series < 12; ++series)
        add(R"({"registrationId":"ra","series":)" + std::to_string(series) +
            R"(,"points":46,"inner":1,"shots":[10,"X",9,9,8]})");
    // Registration "rb" stops after seven of twelve series, so it stays unfinished. Series index 2
    // carries 40 points and a deduction of 2, the other six carry 44, which makes 6 × 44 + 40 =
    // 304 in the receipt table.
    for (int series = 0; series < 7; ++series)
        add(R"({"registrationId":"rb","series":)" + std::to_string(series) + R"(,"points":)" +
            (series == 2 ? std::string(R"(40,"deduction":2,"note":"Skudd etter signal")") : std::string("44")) +
            R"(,"inner":0,"shots":[10,9,9,8,8]})");
    // A status for the whole registration comes with a null series and no shots. Registration "rd"
    // has no item at all, which gives the test a competitor who is still waiting.
    add(R"({"registrationId":"rc","series":null,"status":"DNS"})");
    return R"({"results":[)" + items + R"(],"activeTablets":2,"cursor":"c1"})";
}

// Picks an answer from the path and, for the tablet endpoint, from the action named in the body.
// It keeps no state between requests, so asking twice gives the same answer and the order of the
// page's calls does not matter here.
void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
    const std::string method = soup_server_message_get_method(message);
    // A browser engine may send an OPTIONS preflight before a request to another origin. It is
    // answered ahead of the path checks, since it carries no action and would otherwise get the
    // answer meant for the real request.
    if (method == "OPTIONS") return answer_json(message, 204, "");
    const std::string at = path;
    // The data pointer may be null when the request has no body, and a std::string must not be
    // built from null. The length is passed along because the body need not end in a zero byte.
    auto* body = soup_server_message_get_request_body(message);
    const std::string sent(body->data ? body->data : "", body->length);
    if (at == "/api/health.php") return answer_json(message, 200, R"({"status":"ok"})");
    // The request's credentials are not looked at: any sign-in succeeds with the same token.
    if (at == "/api/login.php")
        return answer_json(message, 200, R"({"token":"tok-bergli","account":{"name":"Bergli Pistolklubb"}})");
    // The account id 31 is the one set_up_event uses for the event's accountId and for the stored
    // staff password, so the three must be changed together.
    if (at == "/api/portal-overview.php")
        return answer_json(message, 200,
                           R"({"account":{"account_type":"club","id":31,"name":"Bergli Pistolklubb"},)"
                           R"("club":{"nsf_club_id":"31001","name":"Bergli Pistolklubb"}})");
    // Here the action in the request body, not the path, selects the answer. The device T-7F3A and
    // event key 901 match the assignment in set_up_event, and loginVersion is the same value the
    // script stores the staff password under.
    if (at == "/api/tablet.php") {
        // A plain text search, not a JSON parse: it matches "action":"devices" without a space
        // after the colon, which is how JSON.stringify writes it. A body written with other
        // spacing would fall through to the empty object.
        auto action = [&](const char* name) { return sent.find(std::string("\"action\":\"") + name + "\"") != std::string::npos; };
        if (action("devices"))
            return answer_json(message, 200,
                               R"({"loginName":"standplass","loginVersion":"0123456789abcdef0123456789abcdef","devices":[)"
                               R"({"id":"T-7F3A","name":"Standplass 1","approved":true,"currentEvent":{"key":"901","name":"Hurtigcup"}},)"
                               R"({"id":"T-19C2","name":"Nettbrett i kiosken","approved":false}]})");
        if (action("pair-code")) return answer_json(message, 200, R"({"code":"K7Q2MX"})");
        if (action("presence")) return answer_json(message, 200, R"({"online":1,"registered":2})");
        if (action("publish")) return answer_json(message, 200, R"({"ok":true})");
        // Each request gets the full set again, whatever cursor it sends, so the page may receive
        // the same series several times and the expected totals must still hold.
        if (action("results")) return answer_json(message, 200, results_answer());
        // Any other action gets an empty object with status 200, so a new action in the page does
        // not fail here by itself.
        return answer_json(message, 200, "{}");
    }
    answer_json(message, 404, R"({"error":"ukjent"})");
}

// The panel with its devices and the QR code; answers what a reader would check.
constexpr const char* show_panel = R"JS(
    const until = async (condition) => { for (let i = 0; i < 400 && !condition(); i += 1) await new Promise((r) => setTimeout(r, 25)); return condition(); };
    document.querySelector('input[name="appearance-theme"][value="THEME"]').click();
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="tablets"]').click();
    await until(() => document.querySelectorAll('#tabletDeviceRows tr').length === 2);
    await until(() => !document.getElementById('tabletRevealPassword').hidden);
    if (document.getElementById('tabletQr').hidden) document.getElementById('tabletPair').click();
    await until(() => document.querySelector('#tabletQr img')?.complete && document.querySelector('#tabletQr img').naturalWidth > 0);
    document.querySelector('.tablet-device-table').scrollIntoView({ block: 'end' });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const boxes = [...document.querySelectorAll('#tablets, #tablets *')].filter((box) => box.getClientRects().length > 0);
    const cut = boxes.filter((box) => box.scrollWidth > box.clientWidth + 1 && getComputedStyle(box).overflowX === 'visible'
      && box.tagName !== 'IMG').map((box) => box.tagName + '.' + box.className);
    const panel = document.getElementById('tablets').getBoundingClientRect();
    const image = document.querySelector('#tabletQr img').getBoundingClientRect();
    return { rows: [...document.querySelectorAll('#tabletDeviceRows tr')].map((tr) => [...tr.children].slice(0, 4).map((td) => td.textContent)),
             qr: document.querySelector('#tabletQr .note').textContent, imageFits: image.right <= panel.right + 1,
             status: document.getElementById('tabletPanelStatus').textContent, cut,
             saved: [document.getElementById('tabletSavedPassword').textContent, document.getElementById('tabletRevealPassword').hidden] };)JS";

// A quick-pistol event set up for tablets: seated, published and given its series.
constexpr const char* set_up_event = R"JS(
    await window.quorvalindeStateReady;
    eventDatabase.push({ id: '901', externalName: 'Hurtigcup', internalName: 'HC', courseTemplate: 'hurtig', active: true,
      date: '01.06.2026', startGroupsEnabled: true, resultSource: 'tablet', courseSnapshot: { holdCount: 12 },
      startGroups: [{ number: 1, start: '2026-06-01T10:00', capacity: 4, exercise: '', twoPulses: false, sentAt: '2026-06-01T07:50:00.000Z' }],
      tabletRegistration: { assignments: [{ deviceId: 'T-7F3A', from: 1, to: 4 }], active: false, accountId: '31', owner: 'c2b5e0a4-3f7e-4d41-9a51-8f0f5a8e6d11' } });
    for (const [id, name, place] of [['ra', 'Kari Nordmann', 1], ['rb', 'Ola Hansen', 2], ['rc', 'Per Berg', 3], ['rd', 'Anne Lie', 4]]) {
      registrationDatabase.push({ registrationId: id, eventId: '901', name, id: `9${place}`, club: 'Bergli PK', exercise: 'Hurtigpistol',
        event: 'Hurtigcup', startGroup: 1, startPlace: place });
    }
    persistEvents(); persistRegistrations(); updateEventChoices();
    // The staff password kept on this PC, as a save of the staff account keeps it.
    await quorvalindePage.invoke('save_tablet_staff_password', { accountId: '31', loginVersion: '0123456789abcdef0123456789abcdef', password: 'Standplass2026' });
    await quorvalindePersistSqliteState({ throwOnError: true });
    const published = await stevneTablet.publishStartGroup('901', 1);
    return { published, results: finalizedResults.filter((r) => r.eventId === '901').map((r) => [r.name, r.points, r.status]),
             progress: eventDatabase.find((e) => e.id === '901').tabletSeriesProgress.map((row) => [row.athlete, row.received]) };)JS";

// Opens the event's receipt table and the card of registration "rb", the one with a deduction, and
// returns what is shown. The script runs again on the same page for each theme and width, so it
// clicks a line or row toggle just when the table or card is not already there. Each wait lasts at
// least 400 × 25 ms, ten seconds, and then gives up without an error; the next step or the test's
// comparison has to reveal it. An element counts as cut when its content is more than one pixel
// wider than its box and its overflow is visible.
constexpr const char* show_receipts = R"JS(
    const until = async (condition) => { for (let i = 0; i < 400 && !condition(); i += 1) await new Promise((r) => setTimeout(r, 25)); return condition(); };
    document.querySelector('input[name="appearance-theme"][value="THEME"]').click();
    document.querySelector('header nav [data-view="results"]').click();
    const select = document.getElementById('eventNumber');
    if (select.value !== '901') { select.value = '901'; select.dispatchEvent(new Event('change', { bubbles: true })); }
    if (!document.querySelector('.tablet-receipt-table')) document.querySelector('#startGroupResults .start-group-result-line')?.click();
    await until(() => document.querySelector('.tablet-receipt-table'));
    if (!document.querySelector('.tablet-card-region')) {
      [...document.querySelectorAll('.tablet-row-toggle')].find((button) => button.textContent === 'Ola Hansen')?.click();
      await until(() => document.querySelector('.tablet-card-region'));
    }
    document.querySelector('.tablet-receipt-table').scrollIntoView({ block: 'start' });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const boxes = [...document.querySelectorAll('.tablet-receipt-table, .tablet-receipt-table *')].filter((box) => box.getClientRects().length > 0);
    const cut = boxes.filter((box) => box.scrollWidth > box.clientWidth + 1 && getComputedStyle(box).overflowX === 'visible')
      .map((box) => box.tagName + '.' + box.className);
    const rows = [...document.querySelectorAll('.tablet-receipt-table tbody tr.tablet-receipt-row')]
      .map((tr) => [...tr.children].map((td) => td.textContent));
    return { rows: rows.map((row) => [row[0], row[4], row[5], row[7]]), note: document.getElementById('tabletResultNote').textContent,
             card: Boolean(document.querySelector('.tablet-card-region')), cut,
             deviation: document.querySelector('.tablet-score.with-deviation')?.title ?? null };)JS";

// Takes the script by value, so the shared constant keeps its placeholder for the next theme. The
// script must contain THEME in capitals: without it find returns npos and replace throws. The
// first occurrence alone is replaced.
std::string with_theme(std::string script, const std::string& theme) {
    script.replace(script.find("THEME"), 5, theme);
    return script;
}

// gtk_window_resize is a request that takes effect later, so the main loop is pumped until the
// page itself reports the new inner width. Measuring for cut text sooner could still see the old
// layout. The height stays at 900.
bool resize_to(WebKitWebView* view, int width) {
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    gtk_window_resize(window, width, 900);
    return pump_until([&] {
        auto seen = run_page_script(view, "return window.innerWidth;");
        return seen.ok() && Json::parse(*seen).get<int>() == width;
    });
}

}  // namespace

// The order matters: the service listens before the page is pointed at it, sign-in comes before
// publishing, and the event is published once before the loop. The loop then reads both views in
// four combinations of width and theme on that one page.
TEST(TabletPanelWindow, ListsDevicesDrawsTheQrCodeAndShowsTheReceiptsOfAPublishedEvent) {
    start_shell_display();
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, serve, nullptr, nullptr);
    std::string listen_failure;
    // An empty origin means that listening failed, and the reason is then in listen_failure.
    const std::string origin = listen_on_loopback(server, listen_failure);
    ASSERT_FALSE(origin.empty()) << listen_failure;

    // Declared before the shell that uses it, so it is destroyed after the shell.
    TempHome home;
    const auto folder = requested_screenshot_folder();
    auto start = std::make_unique<ShellStart>(home);
    WebKitWebView* view = start->view("main");
    ASSERT_TRUE(wait_for_page(view));
    ASSERT_TRUE(point_page_at_service(view, origin));
    // Answers OK to a script dialog whatever its text, and stays in scope for the rest of the
    // test, so a question from the page does not leave a script waiting.
    ScriptBoxAnswerer boxes([](const std::string&) { return GTK_RESPONSE_OK; });

    auto signed_in = run_page_script(view, club_sign_in_script("post@bergli.no"));
    ASSERT_TRUE(signed_in.ok()) << signed_in.error();
    // A script's result arrives as JSON text, hence the comparison with the string "true" rather
    // than a bool.
    ASSERT_EQ(*signed_in, "true");

    // Run once: the script appends the event and four registrations to the page's lists, so a
    // second run would add them twice. It saves the staff password and the state before
    // publishing, and reads the results after the publish has been awaited.
    auto set_up = run_page_script(view, set_up_event);
    ASSERT_TRUE(set_up.ok()) << set_up.error();
    const auto made = Json::parse(*set_up);
    EXPECT_EQ(made["published"], true) << *set_up;
    // Final results hold the complete card (12 × 46 = 552) and the DNS with 0 points. Registration
    // "rb" has 7 of 12 series and appears under progress instead, and "rd" has sent nothing and
    // appears in neither.
    EXPECT_EQ(made["results"], Json::parse(R"([["Kari Nordmann",552,""],["Per Berg",0,"DNS"]])")) << *set_up;
    EXPECT_EQ(made["progress"], Json::parse(R"([["Ola Hansen",7]])")) << *set_up;

    for (const int width : {1440, 1024}) {
        ASSERT_TRUE(resize_to(view, width));
        for (const std::string theme : {"light", "dark"}) {
            SCOPED_TRACE(theme + " " + std::to_string(width));
            auto panel = run_page_script(view, with_theme(show_panel, theme));
            ASSERT_TRUE(panel.ok()) << panel.error();
            const auto shown = Json::parse(*panel);
            // The approved device shows its current event as name and key. The other has neither
            // approval nor an event in the service's answer, so it shows the waiting text and a
            // dash.
            EXPECT_EQ(shown["rows"], Json::parse(R"([["Standplass 1","T-7F3A","Registrert","Hurtigcup #901"],)"
                                                 R"(["Nettbrett i kiosken","T-19C2","Venter på godkjenning","–"]])"));
            EXPECT_EQ(shown["qr"], "Paringskode K7Q2MX · gyldig i fem minutter");
            EXPECT_EQ(shown["imageFits"], true);
            // The masked text and a visible reveal button show that the panel found the staff
            // password stored by set_up_event.
            EXPECT_EQ(shown["saved"], Json::parse(R"(["••••••••",false])"));
            // The list names each cut element by tag and class, so a failure tells which one to
            // look at.
            EXPECT_EQ(shown["cut"], Json::array()) << *panel;
            if (folder) { EXPECT_TRUE(save_page_snapshot(view, *folder / ("tablet-panel-" + theme + "-" + std::to_string(width) + ".png"))); }

            auto receipts = run_page_script(view, with_theme(show_receipts, theme));
            ASSERT_TRUE(receipts.ok()) << receipts.error();
            const auto seen = Json::parse(*receipts);
            // textContent joins name and club without a space. A DNS shows 0 points, while a
            // competitor without any series shows a dash, so the two cases stay distinct.
            EXPECT_EQ(seen["rows"], Json::parse(R"([["Kari NordmannBergli PK","12 av 12 serier","552","Fullført"],)"
                                                R"(["Ola HansenBergli PK","7 av 12 serier","304","Pågår"],)"
                                                R"(["Per BergBergli PK","0 av 12 serier","0","DNS"],)"
                                                R"(["Anne LieBergli PK","0 av 12 serier","–","Venter"]])")) << *receipts;
            EXPECT_EQ(seen["note"], "Resultater føres på nettbrett. Utvid et startlag for å se serier, poeng og status.");
            EXPECT_EQ(seen["card"], true);
            // Series index 2 is shown as number 3. The 40 points sent are the score after the
            // deduction, so the text goes from 40 + 2 = 42 to 40. The shots are listed lowest
            // first, unlike the order in which they were sent.
            EXPECT_EQ(seen["deviation"], "Serie 3 · 40 poeng · 8 · 8 · 9 · 9 · X · Avvik fra nettbrett · 42 → 40 poeng (−2) · Skudd etter signal");
            EXPECT_EQ(seen["cut"], Json::array()) << *receipts;
            if (folder) { EXPECT_TRUE(save_page_snapshot(view, *folder / ("tablet-receipts-" + theme + "-" + std::to_string(width) + ".png"))); }
        }
    }
    // Checked while the temporary home still exists, so a write that fails makes the test fail.
    ASSERT_TRUE(start->finish_writes().ok());
    g_object_unref(server);
}
