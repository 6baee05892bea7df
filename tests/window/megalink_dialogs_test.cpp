// The Megalink commands in the real shell, called from the main window's page: the exchange
// run's file events on the page's channel, the warning question before the folder is cleared
// (over the calling window, with its own title, text and buttons) and the catalog's save
// dialog with its proposed name and filter. With QUORVALINDE_SCREENSHOT_DIR set, the question
// and the save dialog are saved as pictures for a person to look at.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "async_fixture.hpp"
#include "dialog_answerer.hpp"
#include "megalink/megalink_commands.hpp"
#include "support/temp_folder.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Dumping the text as JSON adds the quotes and escapes, so one helper serves both ways: the result
// can be pasted into a page script as a string literal, and it matches the JSON text in which a
// script's string answer comes back.
std::string quoted(const std::string& text) { return Json(text).dump(); }

// Must be called while the dialog is on screen, so the callbacks below call it before they
// respond. A failed ASSERT in here leaves only this helper; the callback goes on and still answers
// the dialog.
void save_picture(GtkWindow* window, const std::string& name) {
    auto folder = requested_screenshot_folder();
    if (!folder) return;
    GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
    // The pixbuf is a new reference that this function owns, or null when the window can't be
    // read. The save below is checked with EXPECT so that the unref still runs when writing fails.
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(shown, 0, 0, gdk_window_get_width(shown), gdk_window_get_height(shown));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(gdk_pixbuf_save(picture, (*folder / (name + ".png")).c_str(), "png", nullptr, nullptr));
    g_object_unref(picture);
}

}  // namespace

// The exchange run comes first because it creates S-abc---R07.txt, the file that the clearing part
// then looks for.
TEST(MegalinkDialogs, ExchangeEventsReachThePageAndClearingAsksFirst) {
    auto& fx = AsyncShell::get();
    register_megalink_commands(fx.table());
    TempFolder exchange{"quorvalinde-megalink-window"};
    // The file holds one JSON string, the folder path. The temporary stream closes at the end of
    // this statement, so the path is on disk before the page script runs.
    std::ofstream(fx.home().data_folder() / "megalink-folder.json") << Json(exchange.path().string()).dump();

    // The exchange is started as 'abc' and the monitor asked for 'ABC', so the counts 1 and 1 also
    // show that letter case doesn't separate the two. The content must stay within Latin-1, since
    // btoa throws on other characters.
    auto run = run_page_script(fx.view("main"), R"JS(
        const d = window.quorvalindeDesktop;
        const channel = new d.Channel();
        const events = [];
        channel.onmessage = (event) => events.push(event);
        const content = JSON.stringify({Event: [{Ecd: 'abc', Relay: [{Rel: 7, Name: []}]}]});
        const reply = await d.invoke('megalink_exchange', {exchangeId: 'abc', group: 7, content, onFile: channel});
        const monitor = await d.invoke('megalink_folder_monitor', {exchangeId: 'ABC'});
        return [reply.start === btoa(content), events.map((e) => e.stage + ':' + e.transferred), monitor.writes, monitor.reads];)JS");
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(*run, R"([true,["Skriving av startliste:true","Lesing av startliste:true"],1,1])");
    EXPECT_TRUE(std::filesystem::exists(exchange.path() / "S-abc---R07.txt"));

    // Declining has to come first: the same file must survive the first pass to be there for the
    // second, which deletes it.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "declined");
        // The answers are copied out of the dialog here and checked after the call, because the
        // widgets own the title and labels.
        std::string title, text, yes_label, no_label;
        GtkMessageType kind = GTK_MESSAGE_OTHER;
        GtkWindow* owner = nullptr;
        DialogAnswerer question{GTK_TYPE_MESSAGE_DIALOG, [&](GtkWindow* dialog) {
                                    owner = gtk_window_get_transient_for(dialog);
                                    title = gtk_window_get_title(dialog) ? gtk_window_get_title(dialog) : "";
                                    gchar* shown = nullptr;
                                    // g_object_get hands out a newly allocated copy of the text,
                                    // which is why it is freed once copied.
                                    g_object_get(dialog, "text", &shown, "message-type", &kind, nullptr);
                                    text = shown ? shown : "";
                                    g_free(shown);
                                    // The buttons are looked up by response and not by position,
                                    // so each label is tied to the answer it really gives.
                                    yes_label = gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES)));
                                    no_label = gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO)));
                                    if (confirm) save_picture(dialog, "megalink-tom-mappe");
                                    gtk_dialog_response(GTK_DIALOG(dialog), confirm ? GTK_RESPONSE_YES : GTK_RESPONSE_NO);
                                }};
        // The answerer has to be started before the script, whose promise settles only with the
        // answer to the question.
        question.open_for = std::chrono::milliseconds(300);
        question.start();
        auto cleared = run_page_script(fx.view("main"), "return await window.quorvalindeDesktop.invoke('clear_megalink_folder', "
                                                        "{expectedFolder: " + quoted(exchange.path().string()) + "});");
        ASSERT_TRUE(cleared.ok()) << cleared.error();
        EXPECT_EQ(*cleared, confirm ? "true" : "false");
        EXPECT_EQ(owner, fx.window("main"));
        EXPECT_EQ(title, "Tøm Megalink-mappen");
        EXPECT_EQ(kind, GTK_MESSAGE_WARNING);
        // rfind with position 0 is a starts-with test: it gives 0 only for a match at the very
        // beginning. Wording after the folder path is left open.
        EXPECT_EQ(text.rfind("Vil du slette alle filer og undermapper i denne mappen?\n\n" + exchange.path().string() + "\n\n", 0), 0u);
        EXPECT_EQ(yes_label, "Tøm mappe");
        EXPECT_EQ(no_label, "Avbryt");
        EXPECT_EQ(std::filesystem::exists(exchange.path() / "S-abc---R07.txt"), !confirm);
    }
}

TEST(MegalinkDialogs, TheCatalogIsSavedWhereTheSaveDialogPoints) {
    auto& fx = AsyncShell::get();
    register_megalink_commands(fx.table());
    TempFolder target{"quorvalinde-catalog-window"};
    std::string title, proposed, filter;
    // The callback reads what the dialog proposes before it changes anything, then picks the
    // folder and accepts.
    DialogAnswerer save{GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWindow* dialog) {
                            title = gtk_window_get_title(dialog) ? gtk_window_get_title(dialog) : "";
                            // The name is allocated for the caller and freed here, while the
                            // filter and its name below stay owned by GTK and must not be freed.
                            gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
                            proposed = name ? name : "";
                            g_free(name);
                            GtkFileFilter* chosen_filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
                            filter = chosen_filter && gtk_file_filter_get_name(chosen_filter) ? gtk_file_filter_get_name(chosen_filter) : "";
                            save_picture(dialog, "megalink-programkatalog");
                            // Only the folder is changed. The proposed name is kept, so the file
                            // must land at the target folder plus Quorvalinde.mlorg, the path
                            // checked below.
                            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), target.path().c_str());
                            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
                        }};
    save.open_for = std::chrono::milliseconds(300);
    save.start();
    auto saved = run_page_script(fx.view("main"), "return await window.quorvalindeDesktop.invoke('export_megalink_catalog', {});");
    ASSERT_TRUE(saved.ok()) << saved.error();
    const auto file = target.path() / "Quorvalinde.mlorg";
    EXPECT_EQ(*saved, quoted(file.string()));
    EXPECT_EQ(title, "Lagre programkatalog for ML-Leder");
    EXPECT_EQ(proposed, "Quorvalinde.mlorg");
    EXPECT_EQ(filter, "Megalink-organisasjon");
    // Binary mode keeps the bytes as written, so the line break and indentation in the expected
    // opening are compared exactly.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().rfind("<Organization>\n  <Name>Quorvalinde</Name>", 0), 0u);
}
