// The local reset in the real shell under Xvfb: the dialog's steps as a club official sees
// them (photographed in both themes at 1440 and 1024 px when QUORVALINDE_SCREENSHOT_DIR is
// set), then an event-data reset that ends the program with exit code 0, and the next start
// on the emptied database. The run that ends the program runs in a child process of its own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <fstream>
#include <optional>

#include "shell_harness.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

namespace fs = std::filesystem;

// Names the test's HOME for the child process that runs the reset, which starts the test over.
constexpr const char* child_home_variable = "QUORVALINDE_RESET_TEST_HOME";

// Has to run before the shell starts, because GLib reads these folders once and keeps them for the
// life of the process. The XDG variables are set as well as HOME, since values inherited from the
// user's session would otherwise take precedence over it.
void point_user_folders_at(const fs::path& home) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
}

// Follows the XDG_DATA_HOME set above: for a home of /tmp/h this is
// /tmp/h/data/no.quorvalinde.test. The two must change together, or the checks look in a folder
// the program does not use.
fs::path data_folder_of(const fs::path& home) { return home / "data" / "no.quorvalinde.test"; }

// Reads the database with the sqlite3 command, independently of the program under test. The line
// ends at the end are removed, so a count printed as "0\n" compares equal to "0"; several rows
// would still be parted by line breaks.
std::string sqlite(const fs::path& database, const std::string& sql) {
    std::string out = tool_output({"sqlite3", database.string(), sql});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Leaves something on each side of the reset: an event that must be gone afterwards, and a device
// identity and a staff password whose files must remain. Account 12 is the one the test later
// looks for as 12.dpapi.
constexpr const char* seed = R"JS(
    await window.quorvalindeStateReady;
    eventDatabase.push({ id: 'e-klubb', internalName: 'Klubbmesterskap', active: false });
    await quorvalindePersistSqliteState({ throwOnError: true });
    await quorvalindeDesktop.invoke('get_device_identity', {});
    await quorvalindeDesktop.invoke('save_tablet_staff_password',
      { accountId: '12', loginVersion: '0123456789abcdef0123456789abcdef', password: 'hemmelig' });
    localStorage.setItem('quorvalinde-tablet-closures-v1', '[{"key":"r1","owner":"o","accountId":"12"}]');
    return eventDatabase.length;)JS";

// Opens the dialog by one of the panel's buttons and walks it to `step`, in `theme`.
std::string show_step(const std::string& step, const std::string& theme) {
    // Json(...).dump() turns each argument into a quoted JavaScript literal. An open dialog is
    // cancelled first, so a step does not depend on the one before it. "event-data" has its own
    // button and the other steps share the database button; "confirm" then declines the offer, and
    // the two upload steps press the primary button with a replaced upload function. That function
    // is put back because later steps run in the same page. Two animation frames let the dialog be
    // drawn before it is measured.
    return R"JS(
    const wanted = )JS" + Json(step).dump() + R"JS(;
    document.documentElement.setAttribute('data-theme', )JS" + Json(theme).dump() + R"JS();
    const dialog = document.getElementById('localResetDialog');
    if (dialog.open) dialog.querySelector('.local-reset-cancel').click();
    document.querySelector('nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="backup"]').click();
    const until = async (check) => { while (!check()) await new Promise((r) => setTimeout(r, 20)); };
    document.getElementById(wanted === 'event-data' ? 'resetLocalEventData' : 'resetLocalDatabase').click();
    if (wanted === 'confirm') dialog.querySelector('.local-reset-no').click();
    if (wanted === 'offer-failed' || wanted === 'backed-up') {
      // The online backup's answers stand in for the web service's.
      const own = window.quorvalindeUploadResetBackup;
      window.quorvalindeUploadResetBackup = wanted === 'backed-up' ? async () => ({ email: 'klubb@example.test', filename: 'kopi.db' })
        : async () => { throw new Error('Serveren svarte med 503'); };
      dialog.querySelector('.local-reset-primary').click();
      await until(() => dialog.dataset.busy === 'false');
      window.quorvalindeUploadResetBackup = own;
    }
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const box = dialog.getBoundingClientRect();
    const buttons = [...dialog.querySelectorAll('.local-reset-actions button')].filter((b) => !b.hidden);
    return { step: dialog.dataset.step, open: dialog.open, width: Math.round(box.width),
             inside: box.left >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight,
             buttonsInside: buttons.every((b) => { const r = b.getBoundingClientRect();
               return r.left >= box.left && r.right <= box.right && r.height >= 36; }),
             buttonBoxes: buttons.map((b) => { const r = b.getBoundingClientRect(); return [r.left, r.right, r.height]; }),
             box: [box.left, box.right],
             text: dialog.innerText };)JS";
}

// Asks the page for its own width rather than GTK for the window's, so a true answer means that
// the page has taken up the new size too.
bool resize_to(WebKitWebView* view, int width) {
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    gtk_window_resize(window, width, 768);
    return pump_until([&] {
        auto seen = run_page_script(view, "return window.innerWidth;");
        return seen.ok() && Json::parse(*seen).get<int>() == width;
    });
}

// The child's run: seeds the data, photographs the steps, then resets the event data. The
// program ends inside it; returning from it is a failure.
void reset_until_the_program_ends(const fs::path& home) {
    // What stopped the run, on standard error, where the death test shows it.
    const auto stopped = [](const std::string& why) { std::cerr << "stopped: " << why << std::endl; };
    point_user_folders_at(home);
    auto* states = new StateRegistry;  // the program ends without tearing the shell down
    auto* shell = start_shell(*states).release();
    auto* view = shell->window_handle("main")->view();
    if (!wait_for_page(view) || !wait_for_page(shell->window_handle("storskjerm")->view())) return stopped("no page");
    if (auto seeded = run_page_script(view, seed); !seeded) return stopped("seed: " + seeded.error());
    // An ofstream creates no folders, so this waits until the shell has started and the seed has
    // been saved. The reset is expected to remove the file.
    std::ofstream(data_folder_of(home) / "megalink-folder.json") << "\"/tmp/ml\"";

    const auto folder = requested_screenshot_folder();
    for (const int width : {1440, 1024}) {
        if (!resize_to(view, width)) return stopped("resize to " + std::to_string(width));
        for (const std::string theme : {"light", "dark"}) {
            // The previous round leaves the dialog open at its last step, so it is cancelled
            // before the panel itself is photographed. The script's answer arrives as JSON text,
            // which is why it is compared with "true" below.
            auto panel = run_page_script(view, "document.documentElement.setAttribute('data-theme', '" + theme + "');"
                                               "const open = document.getElementById('localResetDialog');"
                                               "if (open.open) open.querySelector('.local-reset-cancel').click();"
                                               "document.querySelector('nav [data-view=\"settings\"]').click();"
                                               "document.querySelector('.settings-menu [data-setting=\"backup\"]').click();"
                                               "document.getElementById('resetLocalDatabase').scrollIntoView({ block: 'center' });"
                                               "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                                               "return document.getElementById('resetLocalDatabaseStatus').hidden && !open.open;");
            if (!panel || *panel != "true") return stopped("panel: " + (panel ? *panel : panel.error()));
            if (folder && !save_page_snapshot(view, *folder / ("lokal-nullstilling-panel-" + theme + "-" + std::to_string(width) + ".png")))
                return stopped("panel snapshot");
            // One panel picture and five step pictures for each width and theme make 24 pictures
            // when a folder is given.
            for (const std::string step : {"event-data", "offer", "confirm", "offer-failed", "backed-up"}) {
                auto shown = run_page_script(view, show_step(step, theme));
                if (!shown) return stopped(step + ": " + shown.error());
                const auto seen = Json::parse(*shown);
                // A failed upload keeps the dialog on the offer, so only the name asked for and
                // the picture's file name tell the two apart.
                const std::string expected_step = step == "offer-failed" ? "offer" : step;
                const std::string text = seen["text"];
                // The dialog is expected to be 570 px wide, or the window less 32 px when that is
                // narrower. At 1440 and 1024 px the second value is 1408 and 992, so both widths
                // expect 570.
                if (seen["step"] != expected_step || !seen["open"].get<bool>() || !seen["inside"].get<bool>() ||
                    !seen["buttonsInside"].get<bool>() || seen["width"].get<int>() != std::min(570, width - 32) ||
                    text.find("undefined") != std::string::npos || text.find("[object") != std::string::npos)
                    return stopped(step + " " + theme + " " + std::to_string(width) + ": " + seen.dump());
                if (folder) {
                    const auto file = *folder / ("lokal-nullstilling-" + step + "-" + theme + "-" + std::to_string(width) + ".png");
                    if (!save_page_snapshot(view, file)) return stopped("snapshot " + file.string());
                }
            }
        }
    }
    // The loop ends in the dialog for the whole database. It has to be reopened for the event
    // data, or the primary button pressed next would belong to the other reset.
    if (auto shown = run_page_script(view, show_step("event-data", "light")); !shown) return stopped(shown.error());
    auto clicked = run_page_script(view, "document.querySelector('#localResetDialog .local-reset-primary').click(); return 1;");
    if (!clicked) return stopped(clicked.error());
    // The condition is never true, so this simply runs the main loop for up to 20 seconds while
    // the reset works. The program is expected to exit from within it; the line after is reached
    // only if it did not.
    pump_until([] { return false; }, std::chrono::seconds(20));
    stopped("the program did not end");
}

}  // namespace

TEST(LocalResetWindow, AnEventDataResetEndsTheProgramAndTheNextStartFindsTheEmptiedDatabase) {
    // In this style the child starts the test binary afresh instead of carrying on from a fork,
    // which GTK and WebKit with their threads would not survive reliably. Everything above
    // EXPECT_EXIT therefore runs in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Filled in the parent only. The child uses the same folder without owning it, and the parent
    // still needs it after the child has ended.
    std::optional<TempHome> own_home;
    fs::path home;
    if (const char* inherited = std::getenv(child_home_variable)) {
        home = inherited;
    } else {
        own_home.emplace();
        home = own_home->path();
        // Set before EXPECT_EXIT so that the child inherits it and takes the branch above.
        setenv(child_home_variable, home.c_str(), 1);
    }
    // Passes only if the child exits by itself with code 0. The empty pattern accepts any text on
    // standard error, and a return from the function counts as a failure.
    EXPECT_EXIT(reset_until_the_program_ends(home), ::testing::ExitedWithCode(0), "");
    // Without this a repeated run in the same process would take the child's branch, leaving
    // own_home empty where it is dereferenced below.
    unsetenv(child_home_variable);

    const auto data = data_folder_of(home);
    const auto database = data / "quorvalinde.db";
    // Comparing the whole output also shows that no other setting is left, since a second row
    // would add a line.
    EXPECT_EQ(sqlite(database, "SELECT setting_key || '=' || setting_value FROM application_settings"), "local_app_state={}");
    EXPECT_EQ(sqlite(database, "SELECT count(*) FROM events"), "0");
    EXPECT_EQ(sqlite(database, "PRAGMA integrity_check"), "ok");
    EXPECT_FALSE(fs::exists(data / "megalink-folder.json"));
    EXPECT_TRUE(fs::exists(data / "device-signing-key.dpapi"));
    EXPECT_TRUE(fs::exists(data / "tablet-staff-passwords" / "12.dpapi"));
    // Taken before the next start, so that the comparison at the end shows whether that start kept
    // the key or wrote a new one. sha256sum prints the path as well, which is the same both times.
    const auto device_key = tool_output({"sha256sum", (data / "device-signing-key.dpapi").string()});

    // Started again, the program finds the emptied database and keeps working on it.
    ShellStart again(*own_home);
    auto* view = again.view("main");
    ASSERT_TRUE(wait_for_page(view));
    auto loaded = run_page_script(view, R"JS(
        await window.quorvalindeStateReady;
        eventDatabase.push({ id: 'e-ny', internalName: 'Nytt stevne', active: false });
        await quorvalindePersistSqliteState({ throwOnError: true });
        return { loaded: quorvalindeStateLoaded, events: eventDatabase.map((record) => record.id),
                 identity: typeof (await quorvalindeDesktop.invoke('get_device_identity', {})) };)JS");
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // The list holds just the event added now; e-klubb would stand before it if the reset had left
    // it behind.
    EXPECT_EQ(Json::parse(*loaded), Json({{"loaded", true}, {"events", Json::array({"e-ny"})}, {"identity", "object"}}));
    EXPECT_EQ(sqlite(database, "SELECT event_id FROM events"), "e-ny");
    // Saving after the reset must reuse the row that the reset left, not add a second one.
    EXPECT_EQ(sqlite(database, "SELECT count(*) FROM application_settings WHERE setting_key = 'local_app_state'"), "1");
    EXPECT_EQ(tool_output({"sha256sum", (data / "device-signing-key.dpapi").string()}), device_key);
    ASSERT_TRUE(again.finish_writes().ok());
}
