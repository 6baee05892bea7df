// The pages' alert, confirm and prompt in the real shell: the program's own dialog over the
// page's window, titled "Quorvalinde Test", with the page's text and the buttons "OK" and
// "Avbryt", in the theme the page shows, answering the page as WebKit's own boxes do. The
// other window's page is answered meanwhile.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "async_fixture.hpp"

// Xlib defines macros (None, Status, Bool) that clash with C++ headers, so it comes last.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>

// Last: X11 defines names (Status, None) that the program's own headers use.
#include "close_requests.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Starts script in view without waiting for it: it opens a box, which holds it.
void start_script(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

struct ShownBox {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;  // in the order they stand
    GtkWindow* owner = nullptr;
    bool modal = false;
};

ShownBox read_box(GtkWindow* box) {
    ShownBox shown;
    shown.title = gtk_window_get_title(box) ? gtk_window_get_title(box) : "";
    gchar* text = nullptr;
    g_object_get(box, "text", &text, nullptr);
    shown.text = text ? text : "";
    g_free(text);
    GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(box))));
    for (GList* it = buttons; it; it = it->next) {
        if (GTK_IS_BUTTON(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
            shown.buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(it->data)));
    }
    g_list_free(buttons);
    shown.owner = gtk_window_get_transient_for(box);
    shown.modal = gtk_window_get_modal(box);
    return shown;
}

// The mean brightness (0 to 255) of the box as drawn; writes the picture when asked to.
double drawn_brightness(GtkWindow* box, const std::string& name) {
    GtkWidget* widget = GTK_WIDGET(box);
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* pixel = data + y * stride + x * 4;
            sum += (pixel[0] + pixel[1] + pixel[2]) / 3.0;
        }
    }
    if (auto folder = requested_screenshot_folder())
        cairo_surface_write_to_png(surface, (*folder / ("script-dialog-" + name + ".png")).c_str());
    cairo_surface_destroy(surface);
    return width * height > 0 ? sum / (width * height) : 0;
}

GtkWindow* wait_for_box() {
    // Drawn once it is mapped: the test reads what the user sees.
    GtkWindow* box = wait_for_toplevel(GTK_TYPE_MESSAGE_DIALOG);
    if (box) pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(box)); });
    return box;
}

// The page's answer, once the statement after the box has run.
std::string page_answer(WebKitWebView* view) {
    auto answered = run_page_script(view, R"JS(
        while (window.__boxAnswer === undefined) await new Promise((resolve) => setTimeout(resolve, 10));
        const answer = window.__boxAnswer;
        delete window.__boxAnswer;
        return answer;)JS");
    return answered.ok() ? *answered : "error: " + answered.error();
}

}  // namespace

TEST(ScriptDialogs, AlertConfirmAndPromptAreTheProgramsOwnAndAnswerAsTheWebViewDoes) {
    auto& fx = AsyncShell::get();
    struct Case {
        const char* what;
        const char* call;  // the page's call; its answer is kept with the statement after it
        std::vector<std::string> buttons;
        std::function<void(GtkWindow*)> answer;
        const char* page_answer;
    };
    const auto respond = [](gint response) { return [response](GtkWindow* box) { gtk_dialog_response(GTK_DIALOG(box), response); }; };
    const auto close = [](GtkWindow* box) { gtk_window_close(box); };
    const auto type_and_accept = [](GtkWindow* box) {
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
        GList* children = gtk_container_get_children(GTK_CONTAINER(area));
        for (GList* it = children; it; it = it->next)
            if (GTK_IS_ENTRY(it->data)) gtk_entry_set_text(GTK_ENTRY(it->data), "Bergli Pistolklubb");
        g_list_free(children);
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    };
    const std::vector<Case> cases = {
        {"alert", "alert('Stevnet er lagret.')", {"OK"}, respond(GTK_RESPONSE_OK), "[null,\"etter\"]"},
        {"alert closed", "alert('Stevnet er lagret.')", {"OK"}, close, "[null,\"etter\"]"},
        {"confirm accepted", "confirm('Vil du slette stevnet?')", {"Avbryt", "OK"}, respond(GTK_RESPONSE_OK), "[true,\"etter\"]"},
        {"confirm declined", "confirm('Vil du slette stevnet?')", {"Avbryt", "OK"}, respond(GTK_RESPONSE_CANCEL), "[false,\"etter\"]"},
        {"confirm closed", "confirm('Vil du slette stevnet?')", {"Avbryt", "OK"}, close, "[false,\"etter\"]"},
        {"prompt answered", "prompt('Klubbnavn', 'Bergli')", {"Avbryt", "OK"}, type_and_accept, "[\"Bergli Pistolklubb\",\"etter\"]"},
        {"prompt given up", "prompt('Klubbnavn', 'Bergli')", {"Avbryt", "OK"}, respond(GTK_RESPONSE_CANCEL), "[null,\"etter\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_script(fx.view("main"), std::string("setTimeout(() => { const answer = ") + c.call +
                                          "; window.__boxAnswer = [answer, 'etter']; }, 0);");
        GtkWindow* box = wait_for_box();
        ASSERT_NE(box, nullptr) << "no dialog was shown";
        // The other window's page is answered while the box holds this one.
        auto meanwhile = run_page_script(fx.view("storskjerm"), "return await window.quorvalindeDesktop.getVersion();");
        EXPECT_TRUE(meanwhile.ok()) << meanwhile.error();
        const ShownBox shown = read_box(box);
        EXPECT_EQ(shown.title, "Quorvalinde Test");
        EXPECT_EQ(shown.buttons, c.buttons);
        EXPECT_EQ(shown.owner, fx.window("main"));
        EXPECT_TRUE(shown.modal);
        const std::string message = std::string(c.call).substr(std::string(c.call).find('\'') + 1);
        EXPECT_EQ(shown.text, message.substr(0, message.find('\'')));
        c.answer(box);
        EXPECT_EQ(page_answer(fx.view("main")), c.page_answer);
    }
}

TEST(ScriptDialogs, TheBoxFollowsItsOwnPagesTheme) {
    auto& fx = AsyncShell::get();
    double brightness[2] = {0, 0};
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        const bool dark = std::string(theme) == "dark";
        const auto set_theme = [](WebKitWebView* view, const char* shown) {
            return run_page_script(view, std::string("document.documentElement.setAttribute('data-theme', '") + shown + "'); return 1;").ok();
        };
        // The other window's page shows the other theme, and says so last: the box follows its own page.
        ASSERT_TRUE(set_theme(fx.view("main"), theme));
        ASSERT_TRUE(pump_until([&] {
            gboolean prefers_dark = FALSE;
            g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefers_dark, nullptr);
            return static_cast<bool>(prefers_dark) == dark;
        }));
        ASSERT_TRUE(set_theme(fx.view("storskjerm"), dark ? "light" : "dark"));
        ASSERT_TRUE(pump_until([&] {
            gboolean prefers_dark = FALSE;
            g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefers_dark, nullptr);
            return static_cast<bool>(prefers_dark) != dark;
        }));
        start_script(fx.view("main"), "setTimeout(() => { alert('Resultatet er lagret.'); window.__boxAnswer = 1; }, 0);");
        GtkWindow* box = wait_for_box();
        ASSERT_NE(box, nullptr);
        brightness[dark ? 1 : 0] = drawn_brightness(box, theme);
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        EXPECT_EQ(page_answer(fx.view("main")), "1");
    }
    EXPECT_GT(brightness[0], 160) << "the light box is drawn light";
    EXPECT_LT(brightness[1], 100) << "the dark box is drawn dark";
    for (auto label : {"main", "storskjerm"})
        ASSERT_TRUE(run_page_script(fx.view(label), "document.documentElement.setAttribute('data-theme', 'light'); return 1;").ok());
}

// A close request that reaches the window while its page's box is open (GTK would drop it during
// the box's modal grab) is carried out once the box is answered: the big screen stays shown
// until then and is hidden after.
TEST(ScriptDialogs, ACloseRequestWaitsForTheBox) {
    auto& fx = AsyncShell::get();
    GtkWindow* big_screen = fx.window("storskjerm");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto cases = held_close_requests(display, big_screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(fx.shell().window_handle("storskjerm")->show().ok());
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(GTK_WIDGET(big_screen)); }));
        start_script(fx.view("storskjerm"), "setTimeout(() => { alert('Storskjermen er koblet til.'); window.__boxAnswer = 1; }, 0);");
        GtkWindow* box = wait_for_box();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(gtk_window_get_transient_for(box), big_screen);
        c.send();
        pump_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(big_screen))) << "the window closed under its page's box";
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        EXPECT_TRUE(pump_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(big_screen)); }, std::chrono::seconds(5)))
            << "the close request was lost";
        EXPECT_EQ(page_answer(fx.view("storskjerm")), "1");
    }
    XCloseDisplay(display);
}
