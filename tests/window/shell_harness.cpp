/*
 * Turns the asynchronous GTK and WebKit calls that drive a real shell into plain blocking ones for
 * tests. A call is started, pump_until runs the default main loop until the callback has set a
 * flag, and the result is read from state shared with that callback. A start has a fixed order:
 * the user folders point at a temporary home, the states are registered, the display is opened,
 * and the shell runs its setup. The dialog answerer works from a timer instead, so it acts while
 * another wait keeps the loop turning.
 */
#include "shell_harness.hpp"

#include <cairo.h>
#include <unistd.h>

#include <stdexcept>

namespace qv::testing {

TempHome::TempHome() { point_user_folders_at(); }

// The final 1 overwrites values already set, so calling this again takes the process back from
// whichever home was set last.
void TempHome::point_user_folders_at() const {
    setenv("HOME", path().c_str(), 1);
    setenv("XDG_DATA_HOME", (path() / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (path() / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path() / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (path() / "cache").c_str(), 1);
}

// The condition is tested before the deadline, so one that already holds succeeds even with a zero
// timeout.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // FALSE keeps the iteration from sleeping past the deadline when no event comes; the 2 ms
        // pause keeps an idle wait from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

namespace {

struct ScriptOutcome {
    bool finished = false;
    Result<std::string> value = error("");
};

// Runs inside a loop iteration of pump_until. The pointer in data is borrowed, so the outcome has
// to outlive the call.
void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* outcome = static_cast<ScriptOutcome*>(data);
    GError* failure = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
    if (!value) {
        outcome->value = error(failure ? failure->message : "script failed");
        if (failure) g_error_free(failure);
    } else {
        char* text = jsc_value_to_string(value);
        outcome->value = std::string(text ? text : "");
        g_free(text);
        g_object_unref(value);
    }
    outcome->finished = true;
}

}  // namespace

// The body becomes an async function of its own, so it may use await and return. "return 'a';"
// answers "a" with its quotes, since the value passes through JSON.stringify. The closing braces
// follow on the body's last line, so the body must not end in a // comment.
Result<std::string> run_page_script(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout) {
    auto outcome = std::make_shared<ScriptOutcome>();
    const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    webkit_web_view_call_async_javascript_function(view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   &on_script_done, outcome.get());
    if (!pump_until([&] { return outcome->finished; }, timeout)) {
        // Keep the outcome alive for a late callback.
        new std::shared_ptr<ScriptOutcome>(outcome);
        return error("script timed out");
    }
    return outcome->value;
}

std::optional<std::filesystem::path> requested_screenshot_folder() {
    const char* folder = std::getenv("QUORVALINDE_SCREENSHOT_DIR");
    // An empty variable counts as unset.
    if (!folder || !*folder) return std::nullopt;
    std::filesystem::create_directories(folder);
    return std::filesystem::path(folder);
}

bool save_page_snapshot(WebKitWebView* view, const std::filesystem::path& file) {
    struct Shot {
        cairo_surface_t* surface = nullptr;
        bool done = false;
    };
    // Held both here and by the pointer given to WebKit, so a callback that comes after the
    // timeout still writes to live memory.
    auto shot = std::make_shared<Shot>();
    auto* pending = new std::shared_ptr<Shot>(shot);  // released by the callback
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Shot>> taken(static_cast<std::shared_ptr<Shot>*>(data));
            (*taken)->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            (*taken)->done = true;
        }, pending);
    if (!pump_until([&] { return shot->done; }) || !shot->surface) return false;
    const bool written = cairo_surface_write_to_png(shot->surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(shot->surface);
    return written;
}

// An idle view is not enough: it may have no address yet, or still stand on index.html.
bool wait_for_page(WebKitWebView* view) {
    return pump_until([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return uri && std::string_view(uri).find("stevne-demo.html") != std::string_view::npos &&
               !webkit_web_view_is_loading(view);
    });
}

void start_shell_display() {
    // The static runs the check once and keeps its result, so after a failure later calls throw
    // too.
    static bool gtk_ready = gtk_init_check(nullptr, nullptr);
    if (!gtk_ready) throw std::runtime_error("no display");
}

std::unique_ptr<GtkShell> start_shell(StateRegistry& states) {
    register_empty_states(states);
    start_shell_display();
    auto shell = std::make_unique<GtkShell>(states, command_table());
    auto started = shell->start(&setup_app);
    if (!started) throw std::runtime_error(started.error());
    return shell;
}

ShellStart::ShellStart(const TempHome& home) {
    // Another TempHome may have redirected the process since this one was made.
    home.point_user_folders_at();
    shell_ = start_shell(states_);
}

Status ShellStart::finish_writes() {
    for (const auto* label : {"main", "storskjerm"}) {
        auto settled = run_page_script(view(label), "await sqliteWrite; suppressSqliteWrites = true; return 1;");
        if (!settled) return std::move(settled).take_error();
    }
    return {};
}

// Relies on the member order: home_ is built before shell_, so the environment is already
// redirected when the shell starts.
ShellFixture::ShellFixture() : shell_(start_shell(states_)) {}

std::string tool_output(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    // GLib finds the end of the arguments by this null; the other entries point into args, which
    // stays alive through the call.
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    GError* failure = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, &out, nullptr, &status, &failure)) {
        std::string message = failure ? failure->message : args.front() + " could not be started";
        if (failure) g_error_free(failure);
        return "error: " + message;
    }
    std::string text = out ? out : "";
    g_free(out);
    return text;
}

}  // namespace qv::testing

namespace qv::testing {

ScriptBoxAnswerer::ScriptBoxAnswerer(std::function<gint(const std::string&)> respond) : respond_(std::move(respond)) {
    source_ = g_timeout_add(10, &ScriptBoxAnswerer::tick, this);
}

// The timer holds a bare pointer to this object, so it must end with it.
ScriptBoxAnswerer::~ScriptBoxAnswerer() { g_source_remove(source_); }

gboolean ScriptBoxAnswerer::tick(gpointer self) {
    auto* answerer = static_cast<ScriptBoxAnswerer*>(self);
    GList* all = gtk_window_list_toplevels();
    // Boxes are collected first and answered afterwards, because a response can destroy a dialog
    // while the list of windows is still being walked.
    std::vector<GtkWindow*> boxes;
    for (GList* it = all; it; it = it->next) {
        if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data)) &&
            !g_object_get_data(G_OBJECT(it->data), "quorvalinde-test-answered"))
            boxes.push_back(GTK_WINDOW(it->data));
    }
    g_list_free(all);
    for (GtkWindow* box : boxes) {
        gchar* text = nullptr;
        g_object_get(box, "text", &text, nullptr);
        const bool question = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL) != nullptr;
        std::string seen = std::string(question ? "confirm:" : "alert:") + (text ? text : "");
        g_free(text);
        answerer->seen_.push_back(seen);
        // Marked before the response, so a later tick does not answer a box that is still mapped a
        // second time.
        g_object_set_data(G_OBJECT(box), "quorvalinde-test-answered", GINT_TO_POINTER(1));
        gtk_dialog_response(GTK_DIALOG(box), answerer->respond_(seen));
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace qv::testing
