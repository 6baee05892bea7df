/*
 * Serves the front end and the bridge over HTTP on a local port, together with controls for tests.
 * Each request enters through one handler and is routed by path: front-end files need no token,
 * while bridge and test paths are checked for one first. Most answers are set at once, but an
 * invoke or a window close pauses its message until the answer exists. An event request is handed
 * over and stays open as a stream. Listening must succeed before the server knows its own origin,
 * which invoke requests are compared with.
 */
#include "host_server.hpp"

#include <memory>
#include <string_view>

#include "assets/asset_table.hpp"
#include "commands/framework_commands.hpp"
#include "config/app_config.hpp"
#include "host_token.hpp"
#include "shell/page_message.hpp"

namespace qv {
extern const std::string_view embedded_text_page_api;
}

namespace qv::test_host {

namespace {

constexpr std::string_view bridge_prefix = "/__bridge/";
constexpr std::string_view test_prefix = "/__test/";
constexpr const char* token_header = "x-quorvalinde-token";

// Searching backwards from position 0 can match at the very start alone, so the rest of the text
// is not scanned.
bool starts_with(std::string_view text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

void respond(SoupServerMessage* message, unsigned status, const char* content_type, std::string_view body) {
    soup_server_message_set_status(message, status, nullptr);
    // The body is copied, so callers may pass views of strings that end with their own scope.
    soup_server_message_set_response(message, content_type, SOUP_MEMORY_COPY, body.data(), body.size());
}

void respond_text(SoupServerMessage* message, unsigned status, std::string_view text) {
    respond(message, status, "text/plain; charset=utf-8", text);
}

// Bytes that are not valid UTF-8 become replacement characters; the default handler would throw
// instead.
void respond_json(SoupServerMessage* message, const Json& value) {
    respond(message, SOUP_STATUS_OK, "application/json; charset=utf-8",
            value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string request_body(SoupServerMessage* message) {
    GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(message));
    gsize size = 0;
    // GLib may give a null pointer for an empty body, which must not reach the string constructor.
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string body(data ? data : "", size);
    g_bytes_unref(bytes);
    return body;
}

// The table is null when the address has no query. The returned text belongs to the table, so it
// must not be kept after the request.
const char* query_value(GHashTable* query, const char* key) {
    return query ? static_cast<const char*>(g_hash_table_lookup(query, key)) : nullptr;
}

bool is_window_label(std::string_view label) {
    for (const auto& w : config::windows) {
        if (w.label == label) return true;
    }
    return false;
}

// Reads a JSON request body of a test control; answers 400 with the reason when it is not.
std::optional<Json> json_body(SoupServerMessage* message) {
    // An empty result means the 400 answer is already set, so callers simply return.
    auto parsed = parse_json(request_body(message));
    if (!parsed) {
        respond_text(message, SOUP_STATUS_BAD_REQUEST, "ugyldig JSON: " + parsed.error());
        return std::nullopt;
    }
    return std::move(parsed).value();
}

}  // namespace

HostServer::HostServer(HostApp& app, EventStreams& streams, ReplyWaiters& replies, MainQueue& main_queue,
                       std::string token)
    : app_(app), streams_(streams), replies_(replies), main_queue_(main_queue), token_(std::move(token)) {
    server_ = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", "quorvalinde-test-host", nullptr));
    // A null path registers the handler for all paths, leaving the choice to route.
    soup_server_add_handler(server_, nullptr, &HostServer::on_request, this, nullptr);
}

HostServer::~HostServer() {
    disconnect();
    g_object_unref(server_);
}

// Port 0 lets the system pick a free port, which is then read back from the server's own addresses
// and returned to the caller.
Result<unsigned> HostServer::listen() {
    GError* failure = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &failure)) {
        std::string text = failure ? failure->message : "ukjent feil";
        if (failure) g_error_free(failure);
        return error("kan ikke lytte på 127.0.0.1: " + text);
    }
    GSList* uris = soup_server_get_uris(server_);
    // A missing address gives -1, as does an address without a port, so one check below covers
    // both.
    const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(&g_uri_unref));
    if (port <= 0) return error("fant ikke porten serveren lytter på");
    own_origin_ = "http://127.0.0.1:" + std::to_string(port);
    return static_cast<unsigned>(port);
}

void HostServer::disconnect() {
    if (server_) soup_server_disconnect(server_);
}

void HostServer::on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                            gpointer self) {
    static_cast<HostServer*>(self)->route(message, path ? path : "/", query);
}

bool HostServer::has_token(SoupServerMessage* message, GHashTable* query, bool query_allowed) const {
    const char* header = soup_message_headers_get_one(soup_server_message_get_request_headers(message), token_header);
    // A header that is present decides alone: a wrong one is refused even if the query holds the
    // right token.
    if (header) return same_token(token_, header);
    const char* in_query = query_allowed ? query_value(query, "token") : nullptr;
    return in_query && same_token(token_, in_query);
}

// The order of checks decides the answer. The token is checked before the path is looked up, so
// GET /__test/nope gives 403 without a token and 404 with one.
void HostServer::route(SoupServerMessage* message, const std::string& path, GHashTable* query) {
    const std::string_view method = soup_server_message_get_method(message);
    const bool get = method == "GET" || method == "HEAD";
    const bool post = method == "POST";

    if (!starts_with(path, bridge_prefix) && !starts_with(path, test_prefix)) {
        if (!get) return respond_text(message, SOUP_STATUS_METHOD_NOT_ALLOWED, "bare GET");
        return serve_front_end(message, path);
    }
    // The token may come in the query only where the browser cannot send a header:
    // the page API script and the event stream.
    const bool browser_get = get && (path == "/__bridge/page-api.js" || path == "/__bridge/events");
    if (!has_token(message, query, browser_get)) return respond_text(message, SOUP_STATUS_FORBIDDEN, "ingen tilgang");

    struct Route {
        std::string_view path;
        bool is_post;
        void (HostServer::*handle)(SoupServerMessage*);
    };
    // These handlers need nothing but the message. The two paths that also read the query are
    // handled after the loop.
    static constexpr Route plain_routes[] = {
        {"/__bridge/invoke", true, &HostServer::handle_invoke},
        {"/__test/dialogs", true, &HostServer::script_dialogs},
        {"/__test/state", false, &HostServer::answer_state},
        {"/__test/close-window", true, &HostServer::close_window},
        {"/__test/emit", true, &HostServer::emit_event},
    };
    for (const auto& r : plain_routes) {
        if (r.path != path) continue;
        // A POST route refuses anything but POST, and the others accept GET and HEAD. GET
        // /__bridge/invoke with a valid token header thus gives 405.
        if (r.is_post ? !post : !get) return respond_text(message, SOUP_STATUS_METHOD_NOT_ALLOWED, "feil metode");
        return (this->*r.handle)(message);
    }
    if (path == "/__bridge/page-api.js" || path == "/__bridge/events") {
        if (!get) return respond_text(message, SOUP_STATUS_METHOD_NOT_ALLOWED, "bare GET");
        return path == "/__bridge/events" ? serve_events(message, query) : serve_page_api(message, query);
    }
    respond_text(message, SOUP_STATUS_NOT_FOUND, "finnes ikke");
}

void HostServer::serve_page_api(SoupServerMessage* message, GHashTable* query) {
    const char* label = query_value(query, "label");
    if (!label || !is_window_label(label))
        return respond_text(message, SOUP_STATUS_BAD_REQUEST, "label må være main eller storskjerm");
    const Json options = {{"token", token_}, {"base", ""}};
    // The embedded text must be an expression that can be called, since an argument list is put
    // right after it. Dumping the label and options as JSON makes them valid script literals.
    const std::string script =
        std::string(embedded_text_page_api) + "(" + Json(std::string(label)).dump() + ", \"http\", " + options.dump() + ");";
    respond(message, SOUP_STATUS_OK, "text/javascript; charset=utf-8", script);
}

// The label is checked but not passed on: the stream is known by its page id alone, so an empty id
// is refused as well as a missing one. No body is set here, since the open stream is the answer.
void HostServer::serve_events(SoupServerMessage* message, GHashTable* query) {
    const char* page = query_value(query, "page");
    const char* label = query_value(query, "label");
    if (!page || !*page) return respond_text(message, SOUP_STATUS_BAD_REQUEST, "page mangler");
    if (!label || !is_window_label(label))
        return respond_text(message, SOUP_STATUS_BAD_REQUEST, "label må være main eller storskjerm");
    streams_.open(message, page);
}

// Once the message names a page and request id, refusals other than a duplicate wait go through
// the bridge, so the request must be registered as waiting and paused before the bridge receives
// it.
void HostServer::handle_invoke(SoupServerMessage* message) {
    const std::string text = request_body(message);
    // The request is read as the shell reads it: a malformed one that names its page and
    // request id is answered by the bridge with the refusal, as the shell answers it; only a
    // message nobody could be answered for gets an HTTP error instead.
    auto read = read_page_message(text);
    if (!read.reply_to) return respond_text(message, SOUP_STATUS_BAD_REQUEST, "ingen gyldig invoke-melding");

    // The window is the one the page API names; like the desktop shell, which refuses a
    // document not served from its own front end, the host refuses a request from a page of
    // another origin or one that names no window of the program.
    const char* origin = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Origin");
    RecordingWindow* window = app_.window(read.label);
    const bool own_page = window && !(origin && own_origin_ != origin);
    // The bridge needs some window to take the message, so an unknown label falls back to the main
    // one. This must come after own_page is worked out, or the unknown label would count as the
    // program's own.
    if (!window) window = app_.window(config::main_label);

    // The reply may come later, from a task thread, through the bridge: the request waits paused.
    if (!replies_.wait(read.reply_to->page_id, read.reply_to->id, message))
        return respond_text(message, SOUP_STATUS_CONFLICT, "denne forespørselen venter allerede på svar");
    // Paused before the bridge runs, because a reply could arrive as early as within receive, and
    // its resume must follow the pause.
    soup_server_message_pause(message);
    // Recorded before the message is moved into the bridge. A refused or malformed request leaves
    // no entry.
    if (own_page && read.request) app_.record_invocation(read.request->command);
    // The message read here is the one the bridge runs: it is read once.
    app_.bridge().receive(*window, std::move(read), own_page);
}

void HostServer::script_dialogs(SoupServerMessage* message) {
    auto body = json_body(message);
    if (!body) return;
    auto answers = testing::parse_scripted_answers(*body);
    if (!answers) return respond_text(message, SOUP_STATUS_BAD_REQUEST, answers.error());
    // Counted before the answers are moved away on the next line.
    const auto count = answers->size();
    app_.scripted_dialogs().script(std::move(answers).value());
    respond_json(message, Json{{"dialogsLeft", count}});
}

void HostServer::answer_state(SoupServerMessage* message) { respond_json(message, app_.state_json()); }

void HostServer::close_window(SoupServerMessage* message) {
    auto body = json_body(message);
    if (!body) return;
    RecordingWindow* window = nullptr;
    // Each test guards the next, since reading a value of the wrong type would throw. A missing
    // label, one that is not text and an unknown one all leave the window null and get the same
    // 400.
    if (body->is_object() && body->contains("label") && (*body)["label"].is_string())
        window = app_.window((*body)["label"].get<std::string>());
    if (!window) return respond_text(message, SOUP_STATUS_BAD_REQUEST, "label må være main eller storskjerm");
    // A close request waits behind the steps already waiting, as the window system's would.
    soup_server_message_pause(message);
    // The queued step runs after this handler has returned, so it needs a reference of its own,
    // released at its end.
    g_object_ref(message);
    // The answer is set before the message is resumed, since resuming lets libsoup send it.
    main_queue_.admit([message, window] {
        const bool vetoed = window->request_close() == CloseDecision::veto;
        respond_json(message, Json{{"vetoed", vetoed}});
        soup_server_message_unpause(message);
        g_object_unref(message);
    });
}

void HostServer::emit_event(SoupServerMessage* message) {
    auto body = json_body(message);
    if (!body) return;
    if (!body->is_object() || !body->contains("event") || !(*body)["event"].is_string())
        return respond_text(message, SOUP_STATUS_BAD_REQUEST, "event mangler");
    const std::string event = (*body)["event"].get<std::string>();
    // The payload is optional: {"event":"x"} is emitted with a null payload.
    const Json payload = body->contains("payload") ? (*body)["payload"] : Json(nullptr);
    app_.app().emit(event, payload);
    respond_json(message, Json::object());
}

// Reached for GET and HEAD on paths outside the bridge and test prefixes, before any token check.
void HostServer::serve_front_end(SoupServerMessage* message, const std::string& path) {
    auto asset = serve_asset(embedded_assets(), path);
    if (!asset) return respond_text(message, SOUP_STATUS_NOT_FOUND, "finnes ikke");
    respond(message, SOUP_STATUS_OK, asset->mime_type.c_str(), asset->content);
}

}  // namespace qv::test_host
