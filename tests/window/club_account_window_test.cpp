// The club account in the real program: the "Konto" form signs in against a fake web service on
// loopback (a libsoup server on this test's main loop, the page's web-service origin pointed at
// it before the document loads), and a second start over the same HOME finds the account
// remembered and shows it signed in locally. With QUORVALINDE_SCREENSHOT_DIR set, "Konto" and
// the start page's login are saved in both themes, for a person to look at.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "loopback_service.hpp"
#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The web service as the club account sees it: a sign-in of one club account and its overview.
void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
    // Routing goes by exact path and the first match returns, so an unknown path falls through to
    // the 404 at the end. The credentials and the token below are the ones the page scripts and
    // the expectations in the test use; change them together.
    const std::string method = soup_server_message_get_method(message);
    // A cross-origin request that carries an Authorization header or a JSON body is preceded by a
    // browser preflight, which is answered here for every path with an empty 204. Without it
    // WebKit would not send the real request.
    if (method == "OPTIONS") return answer_json(message, 204, "");
    const std::string at = path;
    if (at == "/api/health.php") return answer_json(message, 200, R"({"status":"ok"})");
    if (at == "/api/login.php") {
        // An empty body may have a null data pointer, and the data is taken by its length instead
        // of relying on a terminator.
        auto* body = soup_server_message_get_request_body(message);
        const std::string sent(body->data ? body->data : "", body->length);
        if (sent.find("\"post@bergli.no\"") == std::string::npos || sent.find("\"hemmelig\"") == std::string::npos)
            return answer_json(message, 401, R"({"error":"Feil e-post eller passord."})");
        return answer_json(message, 200, R"({"token":"tok-bergli","account":{"name":"Bergli Pistolklubb"}})");
    }
    if (at == "/api/portal-overview.php") {
        // The lookup gives null when the header is absent, so that is tested before the string is
        // built. Only the token handed out by the login answer is accepted, which ties the
        // overview to a preceding sign-in.
        const char* bearer = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Authorization");
        if (!bearer || std::string(bearer) != "Bearer tok-bergli") return answer_json(message, 401, R"({"error":"Utløpt"})");
        // The two ids differ on purpose of the check: 31 is the account's id, 31001 the club's,
        // and the test expects the page to show 31001.
        return answer_json(message, 200,
                           R"({"account":{"account_type":"club","id":31,"name":"Bergli Pistolklubb"},)"
                           R"("club":{"nsf_club_id":"31001","name":"Bergli Pistolklubb"}})");
    }
    answer_json(message, 404, R"({"error":"ukjent"})");
}

// The wait helper polls at most 400 times with 25 ms between, about 10 seconds, and its result is
// not used. A sign-in that never finishes therefore shows up as wrong returned values in the test,
// not as a script error. The form is sent with requestSubmit(), which raises the submit event that
// the page's handler needs; submit() would bypass it.
constexpr const char* sign_in = R"JS(
    await window.quorvalindeStateReady;
    const until = async (condition) => { for (let i = 0; i < 400 && !condition(); i += 1) await new Promise((r) => setTimeout(r, 25)); return condition(); };
    await until(() => !document.getElementById('activationEmail').disabled);
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="account"]').click();
    document.getElementById('activationEmail').value = 'post@bergli.no';
    document.getElementById('activationPassword').value = 'hemmelig';
    document.querySelector('.activation-account-login').requestSubmit();
    await until(() => document.getElementById('activationLoginStatus').textContent.startsWith('Innlogget'));
    return { status: document.getElementById('activationLoginStatus').textContent,
             clubId: document.getElementById('accountClubId').value,
             verified: document.getElementById('accountClubName').dataset.clubId ?? null,
             online: window.quorvalindeClubSession.get()?.online ?? null };)JS";

// Nothing is typed or clicked here, so whatever is returned comes from the page's own start. A
// missing session gives null fields instead of an exception, and the expectations then name the
// field that differs.
constexpr const char* read_session = R"JS(
    await window.quorvalindeStateReady;
    const until = async (condition) => { for (let i = 0; i < 400 && !condition(); i += 1) await new Promise((r) => setTimeout(r, 25)); return condition(); };
    await until(() => !document.getElementById('startClubEmail').disabled);
    const session = window.quorvalindeClubSession.get();
    return { status: document.getElementById('activationLoginStatus').textContent,
             start: document.getElementById('startClubStatus').textContent,
             email: session?.email ?? null, clubId: session?.clubId ?? null, token: session?.token ?? null };)JS";

// A template: THEME, VIEW and VIEW_SELECTOR are filled in by view_script. The two animation frames
// let the new layout be drawn before it is measured and photographed. Boxes without client rects
// are not rendered and are left out; a box counts as cut when its content is more than one pixel
// wider than its visible width, which leaves room for rounding.
constexpr const char* show_view = R"JS(
    document.querySelector('input[name="appearance-theme"][value="THEME"]').click();
    if ('VIEW' === 'account') {
      document.querySelector('header nav [data-view="settings"]').click();
      document.querySelector('.settings-menu [data-setting="account"]').click();
    } else {
      document.querySelector('header nav [data-view="start"]').click();
    }
    window.scrollTo(0, 0);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const boxes = [...document.querySelectorAll(VIEW_SELECTOR)].filter((box) => box.getClientRects().length > 0);
    const cut = boxes.filter((box) => box.scrollWidth > box.clientWidth + 1).length;
    return { theme: document.documentElement.dataset.theme, shown: boxes.length, cut };)JS";

// Each replace changes only the first occurrence, and the lengths 5, 4 and 13 are those of the
// placeholders. A placeholder missing from the template makes replace throw std::out_of_range.
std::string view_script(const std::string& theme, const std::string& view) {
    std::string text = show_view;
    text.replace(text.find("THEME"), 5, theme);
    // The first VIEW in the template is the quoted one in the if condition, ahead of
    // VIEW_SELECTOR, so the selector's placeholder stays whole for the last replacement. For
    // "account" the condition becomes 'account' === 'account'.
    text.replace(text.find("VIEW"), 4, view);
    const std::string selector = view == "account"
                                     ? "'.activation-account-login, .activation-login-response, .account-main, .account-club-search'"
                                     : "'#startClubLogin, #startClubLogin .club-login-fields, #startClubLogin .club-login-response'";
    text.replace(text.find("VIEW_SELECTOR"), 13, selector);
    return text;
}

}  // namespace

TEST(ClubAccountWindow, SignsInOnLoopbackAndIsRememberedAfterARestart) {
    start_shell_display();
    SoupServer* server = soup_server_new(nullptr, nullptr);
    // A null path registers the handler for all paths, so serve does the routing itself.
    soup_server_add_handler(server, nullptr, serve, nullptr, nullptr);
    std::string listen_failure;
    const std::string origin = listen_on_loopback(server, listen_failure);
    ASSERT_FALSE(origin.empty()) << listen_failure;

    // Declared outside the block so that both starts use the same folder and it outlives each of
    // them.
    TempHome home;
    const auto folder = requested_screenshot_folder();
    {
        // The block ends this shell before the second one is built; the restart is real only if
        // the two never overlap.
        auto first = std::make_unique<ShellStart>(home);
        WebKitWebView* view = first->view("main");
        ASSERT_TRUE(wait_for_page(view));
        ASSERT_TRUE(point_page_at_service(view, origin));

        // The signed-out pictures must come before sign_in runs, since the session stays for the
        // rest of this start. The loop variables are std::string so that the trace and file names
        // can be joined with +.
        for (const std::string theme : {"light", "dark"}) {
            for (const std::string shown : {"account", "start"}) {
                SCOPED_TRACE("signed out " + theme + " " + shown);
                auto drawn = run_page_script(view, view_script(theme, shown));
                ASSERT_TRUE(drawn.ok()) << drawn.error();
                EXPECT_EQ(Json::parse(*drawn)["cut"], 0);
                // The prefix differs from the signed-in round below, so neither set overwrites the
                // other: here club-login-account-light.png, there club-account-account-light.png.
                if (folder) { EXPECT_TRUE(save_page_snapshot(view, *folder / ("club-login-" + shown + "-" + theme + ".png"))); }
            }
        }

        auto signed_in = run_page_script(view, sign_in);
        ASSERT_TRUE(signed_in.ok()) << signed_in.error();
        const auto seen = Json::parse(*signed_in);
        EXPECT_EQ(seen["status"], "Innlogget med klubbID 31001") << *signed_in;
        EXPECT_EQ(seen["clubId"], "31001");
        EXPECT_EQ(seen["verified"], "31001");
        EXPECT_EQ(seen["online"], true);

        for (const std::string theme : {"light", "dark"}) {
            for (const std::string shown : {"account", "start"}) {
                SCOPED_TRACE(theme + " " + shown);
                auto drawn = run_page_script(view, view_script(theme, shown));
                ASSERT_TRUE(drawn.ok()) << drawn.error();
                const auto state = Json::parse(*drawn);
                // Read back from the document element, so this shows that the click on the theme
                // control took effect.
                EXPECT_EQ(state["theme"], theme);
                // With no visible box the cut count would be 0 as well, so this keeps the next
                // check from passing on an empty selection.
                EXPECT_GT(state["shown"].get<int>(), 0);
                EXPECT_EQ(state["cut"], 0);
                if (folder) { EXPECT_TRUE(save_page_snapshot(view, *folder / ("club-account-" + shown + "-" + theme + ".png"))); }
            }
        }
        // The pending writes have to be finished before the shell goes away, as the second start
        // can only find what was stored.
        ASSERT_TRUE(first->finish_writes().ok());
    }

    // The second start reaches no web service and is offline: the remembered account is shown
    // signed in locally, with its token.
    ShellStart second(home);
    WebKitWebView* view = second.view("main");
    ASSERT_TRUE(wait_for_page(view));
    ASSERT_TRUE(keep_page_offline(view));
    auto restored = run_page_script(view, read_session);
    ASSERT_TRUE(restored.ok()) << restored.error();
    const auto seen = Json::parse(*restored);
    EXPECT_EQ(seen["status"], "Innlogget lokalt som Bergli Pistolklubb.") << *restored;
    EXPECT_EQ(seen["start"], "Innlogget lokalt som Bergli Pistolklubb.");
    EXPECT_EQ(seen["email"], "post@bergli.no");
    EXPECT_EQ(seen["clubId"], "31001");
    // The same token that serve issued at the first start; no sign-in script runs in this one, so
    // it must have been kept under the shared home.
    EXPECT_EQ(seen["token"], "tok-bergli");
    g_object_unref(server);
}
