// A stand-in for the web service in the window tests: a libsoup server on a free loopback port,
// and a page of the real program pointed at it. The tests' network namespace has loopback alone,
// which WebKit counts as offline, so the page is also told that it is online.
#pragma once

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "shell_harness.hpp"

namespace qv::testing {

// Starts `server` (made by the caller, its handlers added) on a free loopback port; answers its
// origin "http://127.0.0.1:{port}", or an empty text with `why` filled when it cannot listen.
inline std::string listen_on_loopback(SoupServer* server, std::string& why) {
    GError* failure = nullptr;
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &failure)) {
        why = failure ? failure->message : "the server could not listen";
        if (failure) g_error_free(failure);
        return "";
    }
    GSList* uris = soup_server_get_uris(server);
    if (!uris) {
        why = "the server has no address";
        return "";
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return origin;
}

// Makes `origin` the web service of the page in `view` (as a host that embeds the page for
// testing sets it, before the page's scripts run), the page online, and loads the page again;
// answers whether it has loaded.
inline bool point_page_at_service(WebKitWebView* view, const std::string& origin) {
    const std::string preset = "window.quorvalindeWebServiceOrigin = '" + origin + "';"
                               "Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => true });";
    WebKitUserScript* script = webkit_user_script_new(preset.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
    webkit_web_view_reload(view);
    pump_until([&] { return webkit_web_view_is_loading(view); }, std::chrono::seconds(5));
    return wait_for_page(view);
}

}  // namespace qv::testing
