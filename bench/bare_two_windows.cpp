// The floor of the page benchmark: a bare GTK 3 + WebKitGTK program with two windows (one
// shown, one hidden, of the program's sizes), each showing the same small static page.
//
//   bare_two_windows <start epoch ms>
//
// Prints one JSON line: the time from <start epoch ms> (when the benchmark started this
// process) until the shown window's page had loaded, and the resident memory of this
// process and all it started, then ends; with QUORVALINDE_BENCH_MEMORY_LATER_S=N also that
// memory N seconds after the start, the windows left running until then.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/json.hpp"
#include "config/app_config.hpp"
#include "page_script.hpp"
#include "process_memory.hpp"

namespace {

constexpr const char* static_page =
    "<!doctype html><html lang=\"nb\"><head><meta charset=\"utf-8\"><title>Stevne</title>"
    "<style>body{font-family:sans-serif;margin:2rem}</style></head><body><h1>Stevne</h1><p>Klar.</p>"
    "<script>window.addEventListener('load', () => { window.readyAt = Date.now(); });</script></body></html>";

// A window of the program's own size and visibility at start (the application window, the big
// screen's), showing the static page.
WebKitWebView* page_window(const qv::config::WindowConfig& config) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width), static_cast<int>(config.height));
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    if (config.visible) gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), static_page, "about:blank");
    return WEBKIT_WEB_VIEW(view);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !gtk_init_check(nullptr, nullptr)) return 2;
    const double started = std::atof(argv[1]);
    WebKitWebView* shown = page_window(qv::config::windows[0]);
    WebKitWebView* hidden = page_window(qv::config::windows[1]);
    const auto loaded = [](WebKitWebView* view) { return !webkit_web_view_is_loading(view); };
    qv::bench::iterate_until([&] { return loaded(shown) && loaded(hidden); }, std::chrono::seconds(60));
    qv::bench::PageScript ready{};
    qv::bench::iterate_until([&] {
        ready = qv::bench::page_script(shown, "return window.readyAt || null;", std::chrono::seconds(10));
        return ready.ok && ready.text != "null";
    }, std::chrono::seconds(60));
    const auto tree = qv::bench::process_tree(getpid());
    qv::Json report = {{"hydrated_ms", std::atof(ready.text.c_str()) - started},
                       {"rss_mib", qv::bench::total_rss_mib(tree)},
                       {"pss_mib", qv::bench::total_pss_mib(tree)},
                       {"processes", tree.size()}};
    // With QUORVALINDE_BENCH_MEMORY_LATER_S=N, the memory once more N seconds after the start,
    // the windows left running (their main loop turning) until then, as the program's is read.
    if (const char* later = std::getenv("QUORVALINDE_BENCH_MEMORY_LATER_S")) {
        const double until = started + std::atof(later) * 1000.0;
        qv::bench::iterate_until([&] { return qv::bench::epoch_ms() >= until; }, std::chrono::seconds(600));
        const auto later_tree = qv::bench::process_tree(getpid());
        report["rss_later_mib"] = qv::bench::total_rss_mib(later_tree);
        report["pss_later_mib"] = qv::bench::total_pss_mib(later_tree);
    }
    std::printf("%s\n", report.dump().c_str());
    std::fflush(stdout);
    _Exit(0);
}
