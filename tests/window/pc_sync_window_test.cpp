// Sharing club data between PCs in the real program: the page signs in, its device is approved
// by the club's shared register (the fake web service of the page tests, run as a program of its
// own on loopback, which checks every envelope's signature), previews and connects, pushes its
// event and pulls the one another PC put there, and shows a conflict card for a record changed on
// both sides. The pulled event is read back from the database with sqlite3. With
// QUORVALINDE_SCREENSHOT_DIR set, the panel with the preview and with the conflict card is saved
// in both themes at 1440 and 1024 px, for a person to look at.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "loopback_service.hpp"
#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The fake service as a child process: started with node, its origin read from its first line;
// it ends when its standard input is closed.
class FakeService {
public:
    // Does not throw: a failure ends up in error(), which the test checks before using origin().
    // The child's input and output are pipes, the first kept open for the object's lifetime, the
    // second read for one line.
    FakeService() {
        std::string script = std::string(QUORVALINDE_SOURCE_DIR) + "/tests/page/fixtures/pc-sync-service-main.mjs";
        std::vector<char*> argv = {const_cast<char*>("node"), script.data(), nullptr};
        GError* failure = nullptr;
        gint out = -1;
        if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                      nullptr, &pid_, &input_, &out, nullptr, &failure)) {
            error_ = failure ? failure->message : "node could not be started";
            if (failure) g_error_free(failure);
            return;
        }
        // fgets blocks until the child has printed its line or closed its output, so once an
        // origin has been read the service has got as far as announcing it.
        FILE* stream = fdopen(out, "r");
        char line[512] = {};
        if (stream && std::fgets(line, sizeof line, stream)) {
            // With exceptions turned off, text that is no JSON gives a discarded value, which is
            // not an object, so origin_ stays empty and the check below reports it.
            auto parsed = Json::parse(line, nullptr, false);
            if (parsed.is_object() && parsed.contains("origin")) origin_ = parsed["origin"].get<std::string>();
        }
        if (stream) std::fclose(stream);
        if (origin_.empty()) error_ = "the fake service gave no origin";
    }
    // Closing the input is the signal for the child to end. The guards cover a start that failed,
    // where no pipe or process exists.
    ~FakeService() {
        if (input_ >= 0) close(input_);
        if (pid_ > 0) g_spawn_close_pid(pid_);
    }
    // A copy would close the same descriptor a second time.
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;
    const std::string& origin() const { return origin_; }
    const std::string& error() const { return error_; }

private:
    // Zero and -1 mean that nothing was started, which the destructor relies on.
    GPid pid_ = 0;
    gint input_ = -1;
    std::string origin_;
    std::string error_;
};

// Replaces each ORIGIN, six characters long, in a script. The search goes on behind the inserted
// text, so an origin that itself held the word could not cause an endless loop.
std::string with_origin(std::string text, const std::string& origin) {
    for (auto at = text.find("ORIGIN"); at != std::string::npos; at = text.find("ORIGIN", at + origin.size()))
        text.replace(at, 6, origin);
    return text;
}

// Put in front of the scripts below, which use its functions; it must go through with_origin first
// because post holds the placeholder. until polls 800 times at 25 ms, about 20 seconds, and
// returns the last result instead of throwing, so after a timeout a script goes on and the values
// it returns show what was missing.
constexpr const char* until_helper = R"JS(
    const until = async (condition) => { for (let i = 0; i < 800 && !condition(); i += 1) await new Promise((r) => setTimeout(r, 25)); return condition(); };
    const status = () => document.getElementById('pcSyncStatus').textContent;
    const post = (path, body) => fetch('ORIGIN' + path, { method: 'POST', body: JSON.stringify(body) }).then((answer) => answer.json());
)JS";

// Signs in, has the device approved, adds an event, lets another PC put one in the register and
// opens the preview.
constexpr const char* preview = R"JS(
    await window.quorvalindeStateReady;
    await until(() => !document.getElementById('activationEmail').disabled);
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="account"]').click();
    document.getElementById('activationEmail').value = 'post@bergli.no';
    document.getElementById('activationPassword').value = 'hemmelig';
    document.querySelector('.activation-account-login').requestSubmit();
    await until(() => window.quorvalindeClubSession.get()?.online === true);
    const identity = await window.quorvalindeDesktop.invoke('get_device_identity', {});
    await post('/__test/approve', { identity, name: 'Sekretariat' });
    eventDatabase.push({ id: 'vindu-1', internalName: 'Vårstevne', externalName: 'Vårstevne 2026', place: 'Bergli', date: '2026-05-02', active: true });
    await window.quorvalindePersistSqliteState({ throwOnError: true });
    await post('/__test/put', { kind: 'events', id: 'vindu-2', writer: 'Hall',
      data: { id: 'vindu-2', internalName: 'Høststevne', externalName: 'Høststevne 2026', place: 'Hallen', date: '2026-09-12', active: true } });
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="sync"]').click();
    await until(() => !document.getElementById('pcSyncStart').disabled);
    document.getElementById('pcSyncStart').click();
    await until(() => document.getElementById('pcSyncConnect'));
    return { counts: document.querySelector('#pcSyncReview .pc-sync-counts')?.textContent ?? status() };)JS";

// Holds a placeholder of its own, so it needs with_origin as well as the helper. The click leads
// to a confirmation box that must be answered from outside the script. The register is read after
// the status reports success and the start button is enabled again, when the push has been done.
constexpr const char* connect = R"JS(
    document.getElementById('pcSyncConnect').click();
    await until(() => status().startsWith('Klubbdata er synkronisert.') && !document.getElementById('pcSyncStart').disabled);
    const register = await fetch('ORIGIN/__test/records').then((answer) => answer.json());
    return { status: status(), pulled: eventDatabase.some((item) => item.id === 'vindu-2'),
             pushed: register.records.filter((record) => record.kind === 'events').map((record) => [record.id, record.writer]),
             refusals: register.refusals };)JS";

// The PC pauses, changes the event another PC changes too, and goes on: a conflict card.
constexpr const char* conflict = R"JS(
    document.getElementById('pcSyncPause').click();
    await until(() => status().startsWith('Synkronisering er satt på pause'));
    const local = eventDatabase.find((item) => item.id === 'vindu-2');
    local.place = 'Skytterhuset';
    await window.quorvalindePersistSqliteState({ throwOnError: true });
    const shared = { ...local, place: 'Idrettshallen' };
    await post('/__test/put', { kind: 'events', id: 'vindu-2', data: shared, writer: 'Hall' });
    document.getElementById('pcSyncStart').click();
    await until(() => document.querySelector('#pcSyncConflicts details'));
    const card = document.querySelector('#pcSyncConflicts details');
    card.open = true;
    await until(() => card.querySelector('p'));
    return { title: card.querySelector('summary').textContent, text: card.querySelector('p').textContent,
             buttons: [...card.querySelectorAll('button')].map((button) => button.textContent) };)JS";

// Switches the theme and measures the panel. Two animation frames let the new style be laid out
// before measuring. One pixel of slack absorbs rounding: with the panel's right edge at 1000, a
// box ending at 1001 passes and one at 1002 is listed. PRE elements may scroll sideways and are
// left out of the cut check; boxes that are not rendered are left out altogether.
constexpr const char* show_panel = R"JS(
    document.querySelector('input[name="appearance-theme"][value="THEME"]').click();
    document.getElementById('pcSyncPanel').scrollIntoView({ block: 'start' });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const boxes = [...document.querySelectorAll('#pcSyncPanel, #pcSyncPanel *')].filter((box) => box.getClientRects().length > 0);
    const panel = document.getElementById('pcSyncPanel').getBoundingClientRect();
    const cut = boxes.filter((box) => box.tagName !== 'PRE' && box.scrollWidth > box.clientWidth + 1).map((box) => box.id || box.className || box.tagName);
    const outside = boxes.filter((box) => box.getBoundingClientRect().right > panel.right + 1).map((box) => box.id || box.className || box.tagName);
    const text = document.getElementById('pcSyncPanel').textContent;
    return { theme: document.documentElement.dataset.theme, cut, outside, raw: /undefined|\[object Object\]/.test(text) };)JS";

// The resize is a request that takes effect later, so the page's own innerWidth is polled until it
// equals the wanted width. A script that fails counts as not there yet.
bool resize_to(WebKitWebView* view, int width) {
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    gtk_window_resize(window, width, 900);
    return pump_until([&] {
        auto seen = run_page_script(view, "return window.innerWidth;");
        return seen.ok() && Json::parse(*seen).get<int>() == width;
    });
}

// Checks the panel at two widths in two themes, four states a call. An ASSERT that fails here
// leaves this function but not the calling test. The window is left dark and 1024 wide, which the
// later scripts do not depend on, as they find elements by id and selector.
void look_at_panel(WebKitWebView* view, const std::string& name) {
    const auto folder = requested_screenshot_folder();
    for (const int width : {1440, 1024}) {
        ASSERT_TRUE(resize_to(view, width));
        for (const std::string theme : {"light", "dark"}) {
            SCOPED_TRACE(name + " " + theme + " " + std::to_string(width));
            std::string script = show_panel;
            // Five is the length of THEME, which occurs once in the script. The copy is made anew
            // in each round, so the placeholder is there to be found.
            script.replace(script.find("THEME"), 5, theme);
            auto drawn = run_page_script(view, script);
            ASSERT_TRUE(drawn.ok()) << drawn.error();
            const auto seen = Json::parse(*drawn);
            EXPECT_EQ(seen["theme"], theme);
            EXPECT_EQ(seen["cut"], Json::array()) << *drawn;
            EXPECT_EQ(seen["outside"], Json::array()) << *drawn;
            EXPECT_EQ(seen["raw"], false);
            // The layout checks above run with or without a folder; it decides just whether
            // pictures are saved, under names such as pc-sync-preview-dark-1024.png.
            if (folder) {
                EXPECT_TRUE(save_page_snapshot(view, *folder / ("pc-sync-" + name + "-" + theme + "-" + std::to_string(width) + ".png")));
            }
        }
    }
}

}  // namespace

// One continuous story in which each script builds on the page state left by the one before, so
// the order cannot be changed. The locals are destroyed in reverse: the shell goes first, then its
// home folder, then the service it talks to.
TEST(PcSyncWindow, ConnectsPushesAndPullsAndShowsAConflict) {
    start_shell_display();
    FakeService service;
    ASSERT_TRUE(service.error().empty()) << service.error();
    TempHome home;
    auto start = std::make_unique<ShellStart>(home);
    WebKitWebView* view = start->view("main");
    ASSERT_TRUE(wait_for_page(view));
    // Has to come before the sign-in, so that the page's requests go to the fake service.
    ASSERT_TRUE(point_page_at_service(view, service.origin()));
    const std::string helper = with_origin(until_helper, service.origin());

    auto previewed = run_page_script(view, helper + preview);
    ASSERT_TRUE(previewed.ok()) << previewed.error();
    // The event vindu-1 exists just on this PC and vindu-2 just in the register, giving 1 and 1;
    // nothing is shared yet, so the other two counts are 0.
    EXPECT_EQ(Json::parse(*previewed)["counts"], "1 kun på denne PC-en · 1 kun på serveren · 0 like · 0 må avklares.");
    look_at_panel(view, "preview");

    // Must exist before the connect script runs, as that script waits for a status that comes
    // after the confirmation. It also records the text of the boxes it answers.
    ScriptBoxAnswerer answerer([](const std::string&) { return GTK_RESPONSE_OK; });
    auto connected = run_page_script(view, helper + with_origin(connect, service.origin()));
    ASSERT_TRUE(connected.ok()) << connected.error();
    const auto joined = Json::parse(*connected);
    EXPECT_EQ(joined["pulled"], true) << *connected;
    // vindu-2 comes first because the other PC's event was put in the register during the preview,
    // before this PC pushed vindu-1.
    EXPECT_EQ(joined["pushed"], Json::parse(R"([["vindu-2","Hall"],["vindu-1","Sekretariat"]])")) << *connected;
    EXPECT_EQ(joined["refusals"], Json::array());
    // An ASSERT, since the next check reads the first element.
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0],
              "confirm:Koble denne PC-en til det delte registeret for Bergli Pistolklubb? 1 lokale oppføringer blir "
              "tilgjengelige for klubbens godkjente PC-er.");
    // Looks in the database file itself, because the pulled flag above proves just that the event
    // is in the page's memory. This must precede the conflict script, which changes the place from
    // Hallen.
    const auto database = home.data_folder() / "quorvalinde.db";
    EXPECT_EQ(tool_output({"sqlite3", "-batch", database.string(),
                           "SELECT json_extract(data_json, '$.place') FROM events WHERE event_id = 'vindu-2'"}),
              "Hallen\n");

    // Both edits are made while sync is paused, so neither side has seen the other's: the place
    // becomes Skytterhuset here and Idrettshallen in the register. Going on then finds two
    // different versions of vindu-2.
    auto conflicted = run_page_script(view, helper + conflict);
    ASSERT_TRUE(conflicted.ok()) << conflicted.error();
    const auto card = Json::parse(*conflicted);
    EXPECT_EQ(card["title"], "Stevne · Høststevne 2026");
    // Just the place differs, so the same event name stands for both versions, and the writer,
    // Hall, marks the shared one.
    EXPECT_EQ(card["text"], "Oppføringen er endret begge steder. Denne PC-en: Høststevne 2026. Delt: Høststevne 2026 (Hall).");
    EXPECT_EQ(card["buttons"], Json::parse(R"(["Bruk delt versjon","Behold denne PC-ens versjon"])"));
    look_at_panel(view, "conflict");
    // Finishes the shell's writes and checks that they succeeded while the shell and its home
    // folder still exist.
    ASSERT_TRUE(start->finish_writes().ok());
}
