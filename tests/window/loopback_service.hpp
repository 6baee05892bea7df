// A stand-in for the web service in the window tests: a libsoup server on a free loopback port,
// its JSON answers, a page of the real program pointed at it, and the club sign-in on that page. The tests' network namespace has loopback alone,
// which WebKit counts as offline, so the page is also told that it is online.
#pragma once

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "shell_harness.hpp"

namespace qv::testing {

// Answers `message` with `body` as JSON and the headers the page's cross-origin requests need.
inline void answer_json(SoupServerMessage* message, unsigned status, const std::string& body) {
    auto* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "authorization, content-type, accept");
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "GET, POST");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
}

// A page script that signs in to the club account under "Konto" as `email` (password
// "hemmelig") and answers whether the club session went online.
inline std::string club_sign_in_script(const std::string& email) {
    return R"JS(
    await window.quorvalindeStateReady;
    const until = async (condition) => { for (let i = 0; i < 400 && !condition(); i += 1) await new Promise((r) => setTimeout(r, 25)); return condition(); };
    await until(() => !document.getElementById('activationEmail').disabled);
    document.querySelector('header nav [data-view="settings"]').click();
    document.querySelector('.settings-menu [data-setting="account"]').click();
    document.getElementById('activationEmail').value = ')JS" + email + R"JS(';
    document.getElementById('activationPassword').value = 'hemmelig';
    document.querySelector('.activation-account-login').requestSubmit();
    return await until(() => window.quorvalindeClubSession.get()?.online === true);)JS";
}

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

// Runs `preset` in the page in `view` before the page's own scripts, on this and every later load,
// and loads the page again; answers whether it has loaded.
inline bool reload_page_with(WebKitWebView* view, const std::string& preset) {
    WebKitUserScript* script = webkit_user_script_new(preset.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
    webkit_web_view_reload(view);
    pump_until([&] { return webkit_web_view_is_loading(view); }, std::chrono::seconds(5));
    return wait_for_page(view);
}

// Makes `origin` the web service of the page in `view` (as a host that embeds the page for
// testing sets it, before the page's scripts run), the page online, and loads the page again;
// answers whether it has loaded.
inline bool point_page_at_service(WebKitWebView* view, const std::string& origin) {
    return reload_page_with(view, "window.quorvalindeWebServiceOrigin = '" + origin + "';"
                                  "Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => true });");
}

// Takes the page in `view` offline, whatever network the machine has: no web service is reached
// (its origin is a closed loopback port) and the page sees itself offline. Loads the page again;
// answers whether it has loaded.
inline bool keep_page_offline(WebKitWebView* view) {
    return reload_page_with(view, "window.quorvalindeWebServiceOrigin = 'http://127.0.0.1:9';"
                                  "Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => false });");
}

}  // namespace qv::testing
