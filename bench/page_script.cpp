/*
 * Runs JavaScript in a web view and gathers its JSON text in a shared record that the completion
 * callback fills. The default GLib main context dispatches that callback, so whoever starts a
 * script must keep iterating the context until the record is finished; page_script does both in
 * one call.
 */
#include "page_script.hpp"

namespace qv::bench {
namespace {

void on_finished(GObject* source, GAsyncResult* result, gpointer data) {
    // The holder keeps the outcome alive until the callback, however late it comes.
    auto* holder = static_cast<std::shared_ptr<PageScript>*>(data);
    PageScript& outcome = **holder;
    GError* failure = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
    if (value) {
        char* text = jsc_value_to_string(value);
        outcome.ok = true;
        outcome.text = text ? text : "";
        g_free(text);
        g_object_unref(value);
    } else {
        outcome.text = failure ? failure->message : "script failed";
        if (failure) g_error_free(failure);
    }
    outcome.finished = true;
    delete holder;
}

}  // namespace

std::shared_ptr<PageScript> start_page_script(WebKitWebView* view, const std::string& body) {
    auto outcome = std::make_shared<PageScript>();
    // The inner async function lets body use await and return: returning {a: 1} gives {"a":1},
    // while returning nothing gives the text undefined.
    const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    webkit_web_view_call_async_javascript_function(view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   &on_finished, new std::shared_ptr<PageScript>(outcome));
    return outcome;
}

bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // A non-blocking iteration lets the deadline be checked even when no event arrives; the 1
        // ms sleep keeps an idle wait from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

PageScript page_script(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout) {
    auto outcome = start_page_script(view, body);
    // A timeout does not cancel the script; its callback later fills the shared record, not this
    // returned value.
    if (!iterate_until([&] { return outcome->finished; }, timeout)) return {true, false, "script timed out"};
    return *outcome;
}

double epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace qv::bench
