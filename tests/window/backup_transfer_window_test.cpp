// Saving and restoring a backup in the real program: the save dialog puts the copy in a
// folder, the data changes, the restore (after its question and the open dialog) brings the
// old data back in both windows after their reload. With QUORVALINDE_SCREENSHOT_DIR set, the
// backup panel is photographed in both themes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "dialog_answerer.hpp"
#include "shell_harness.hpp"
#include "support/temp_folder.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// EVENT marks the two places that with_event fills in. Pushing the record changes only the page's
// own list, so the script also waits for the persist call before it answers. When it returns ok,
// the save has been through and the next export or restore has the event to work on.
constexpr const char* add_event = R"JS(
    await window.quorvalindeStateReady;
    eventDatabase.push({ id: 'EVENT', internalName: 'EVENT', active: false });
    await quorvalindePersistSqliteState({ throwOnError: true });
    return eventDatabase.map((record) => record.id);)JS";

std::string with_event(const std::string& id) {
    std::string script = add_event;
    // Each pass replaces the first EVENT left, and the loop ends when none is found. An id that
    // itself contained EVENT would keep it running for ever. The id lands between single quotes in
    // the script, so it must not hold a quote.
    for (std::size_t at; (at = script.find("EVENT")) != std::string::npos;) script.replace(at, 5, id);
    return script;
}

// Clicks a button of the backup panel and answers the status line once it tells the outcome
// (`awaited` is the status line it had before, when the same button was used last).
std::string click_and_wait(const std::string& button, const std::string& awaited) {
    // The click may not have changed the status line by the first read, so the text from the
    // previous use counts as passing too. Otherwise that old text would be returned as the new
    // outcome. It goes through Json to become a properly escaped string literal, while the button
    // id is pasted in as it is.
    return R"JS(
    document.querySelector('nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="backup"]').click();
    const status = document.getElementById('backupStatus');
    document.getElementById(')JS" + button + R"JS(').click();
    const passing = ['', 'Lagrer gjeldende data …', 'Velg sikkerhetskopi …', )JS" + Json(awaited).dump() + R"JS(];
    while (passing.includes(status.textContent)) await new Promise((r) => setTimeout(r, 20));
    return status.textContent;)JS";
}

}  // namespace

TEST(BackupTransferWindow, ASavedBackupBringsTheOldDataBackInBothWindows) {
    TempHome home;
    TempFolder target{"quorvalinde-backup-window"};
    // Both folders are declared before the shell, so they are destroyed after it.
    auto start = std::make_unique<ShellStart>(home);
    auto* view = start->view("main");
    auto* screen = start->view("storskjerm");
    ASSERT_TRUE(wait_for_page(view));
    ASSERT_TRUE(wait_for_page(screen));
    ASSERT_TRUE(run_page_script(view, with_event("e-gammel")).ok());

    std::string proposed;
    // The proposed name is read before klubb.db overwrites it. GTK hands over a newly allocated
    // string, which is freed here once copied.
    DialogAnswerer save{GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWindow* dialog) {
                            gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
                            proposed = name ? name : "";
                            g_free(name);
                            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), target.path().c_str());
                            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "klubb.db");
                            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
                        }};
    save.open_for = std::chrono::milliseconds(300);
    // Started before the script runs, because the script's click brings up the dialog and its
    // answer waits for the outcome.
    save.start();
    const auto file = target.path() / "klubb.db";
    auto saved = run_page_script(view, click_and_wait("exportLocalBackup", ""));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(Json::parse(*saved), "Sikkerhetskopi lagret: " + file.string());
    // rfind limited to position 0 matches only a prefix; the rest of the proposed name is left
    // open.
    EXPECT_EQ(proposed.rfind("Quorvalinde backup ", 0), 0u) << proposed;
    // Read with the sqlite3 tool, so the check does not rely on the program's own reading of its
    // file.
    EXPECT_EQ(tool_output({"sqlite3", file.string(), "SELECT event_id FROM events"}), "e-gammel\n");

    // Added after the export, so e-ny is in the running data but not in klubb.db. Its absence
    // later shows that the restore replaced the data and did not merge it.
    ASSERT_TRUE(run_page_script(view, with_event("e-ny")).ok());
    const auto folder = requested_screenshot_folder();
    for (const std::string theme : {"light", "dark"}) {
        ASSERT_TRUE(run_page_script(view, "document.documentElement.setAttribute('data-theme', '" + theme + "'); return 1;").ok());
        if (folder) { EXPECT_TRUE(save_page_snapshot(view, *folder / ("sikkerhetskopi-lagret-" + theme + ".png"))); }
    }
    // A reload gives the page a new window object without this mark, which is how the wait below
    // tells the reloaded page from the old one.
    ASSERT_TRUE(run_page_script(view, "window.beforeRestore = 1; return 1;").ok());
    ASSERT_TRUE(run_page_script(screen, "window.beforeRestore = 1; return 1;").ok());

    ScriptBoxAnswerer question([](const std::string&) { return GTK_RESPONSE_OK; });
    // This callback only accepts. The file is set in on_seen, which is assigned after construction
    // because it reads the dialog from the answerer itself.
    DialogAnswerer open{GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWindow* dialog) {
                            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
                        }};
    // The file is chosen as the dialog opens; the chooser takes it up while its folder loads.
    open.on_seen = [&] { gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(open.seen), file.c_str()); };
    open.open_for = std::chrono::milliseconds(600);
    open.start();
    auto restored = run_page_script(view, click_and_wait("importLocalBackup", "Sikkerhetskopi lagret: " + file.string()));
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ(Json::parse(*restored), "Sikkerhetskopien er gjenopprettet. Programmet lastes inn på nytt …");
    ASSERT_EQ(question.seen().size(), 1u);
    EXPECT_NE(question.seen()[0].find("Gjenopprette fra sikkerhetskopi?"), std::string::npos) << question.seen()[0];

    for (auto* page : {view, screen}) {
        // A script may fail while its page is reloading, or still reach the old page. Both count
        // as not yet, and the question is asked again.
        ASSERT_TRUE(pump_until([&] {
            auto reloaded = run_page_script(page, "if (window.beforeRestore !== undefined || !window.quorvalindeStateReady) return false;"
                                                 "await window.quorvalindeStateReady; return true;");
            return reloaded.ok() && *reloaded == "true";
        }));
        auto ids = run_page_script(page, "return eventDatabase.map((record) => record.id);");
        ASSERT_TRUE(ids.ok()) << ids.error();
        EXPECT_EQ(*ids, R"(["e-gammel"])");
    }
    // The reload has left the backup panel, so it is opened again by its menu buttons.
    for (const std::string theme : {"light", "dark"}) {
        auto shown = run_page_script(view, "document.documentElement.setAttribute('data-theme', '" + theme + "');"
                                           "document.querySelector('nav [data-view=\"settings\"]').click();"
                                           "document.querySelector('.settings-menu [data-setting=\"backup\"]').click(); return 1;");
        ASSERT_TRUE(shown.ok()) << shown.error();
        if (folder) { EXPECT_TRUE(save_page_snapshot(view, *folder / ("sikkerhetskopi-panel-" + theme + ".png"))); }
    }
}
