#include "shell/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <malloc.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_table.hpp"
#include "commands/dispatch.hpp"
#include "commands/framework_commands.hpp"
#include "config/app_config.hpp"
#include "platform/folders.hpp"
#include "app_api/app_handle.hpp"
#include "app_api/dialogs.hpp"
#include "platform/private_files.hpp"
#include "shell/main_queue.hpp"
#include "shell/message_compression.hpp"
#include "shell/page_message.hpp"
#include "shell/script_dialogs.hpp"
#include "shell/window_icon.hpp"
#include "shell/web_printing.hpp"
#include "shell/web_engine_options.hpp"

namespace qv {

extern const std::string_view embedded_text_page_api;

namespace {

const std::string own_prefix = std::string(config::page_origin) + "/";

bool is_own_page(const char* uri) { return uri && std::string_view(uri).rfind(own_prefix, 0) == 0; }

// The object data that ties a GTK window to its handle.
constexpr const char* handle_key = "quorvalinde-window-handle";

// A message at least this long is followed by handing freed memory back to the system.
constexpr std::size_t trim_after_size = std::size_t{1} << 20;

// Every event from GDK passes here before GTK sees it. GTK drops a window manager's close
// request for a window while a modal dialog holds a grab (a synchronous command's dialog
// does), before any handler of the window runs; the shell takes such a request out of the
// event stream while the main queue holds work back, so that it runs after the command.
void dispatch_gdk_event(GdkEvent* event, gpointer) {
    if (event->type == GDK_DELETE) {
        GtkWidget* widget = gtk_get_event_widget(event);
        auto* handle = widget ? static_cast<GtkWindowHandle*>(g_object_get_data(G_OBJECT(widget), handle_key)) : nullptr;
        if (handle && (close_waits_for_script_dialog(GTK_WINDOW(widget)) || handle->hold_close_request())) return;
    }
    gtk_main_do_event(event);
}

// Releases a message once the web view has passed it on. After a large one (the start-up
// load's reply) the freed memory is handed back to the system at once instead of staying
// with the allocator.
void release_message(gpointer message) {
    auto* text = static_cast<PageText*>(message);
    const bool large = text->view().size() >= trim_after_size;
    delete text;
    if (large) malloc_trim(0);
}

// The same for a shelved message, held until the scheme has served it and its compression
// (which reads the same text) is over.
void release_shelved(gpointer held) {
    auto* message = static_cast<std::shared_ptr<ShelvedMessage>*>(held);
    const bool last = message->use_count() == 1;
    delete message;
    if (last) malloc_trim(0);
}

}  // namespace

namespace {

void finish_not_found(WebKitURISchemeRequest* request, const char* text) {
    GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
    webkit_uri_scheme_request_finish_error(request, failure);
    g_error_free(failure);
}

void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* bytes, const char* content_type) {
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    g_bytes_unref(bytes);
}

// The message shelved under token for the window whose page asks, taken off its shelf; a
// request for one that is not there is answered as not found.
std::shared_ptr<ShelvedMessage> take_requested_message(WebKitURISchemeRequest* request, GtkShell& shell,
                                                       std::string_view token) {
    GtkWindowHandle* window = shell.window_of_view(webkit_uri_scheme_request_get_web_view(request));
    auto message = window ? window->take_shelved(token) : nullptr;
    if (!message) finish_not_found(request, "no such message");
    return message;
}

// A shelved message for the window whose page asks, served once from its own buffer and
// never kept in a cache.
void serve_shelved_message(WebKitURISchemeRequest* request, GtkShell& shell, std::string_view token) {
    auto message = take_requested_message(request, shell, token);
    if (!message) return;
    const std::string_view text = message->text.view();
    auto* held = new std::shared_ptr<ShelvedMessage>(std::move(message));
    finish_with_bytes(request, g_bytes_new_with_free_func(text.data(), text.size(), &release_shelved, held),
                      "application/json; charset=utf-8");
}

// Its compressed form (see message_compression.hpp), once the thread that makes it is done.
void finish_compressed(WebKitURISchemeRequest* request, ShelvedMessage& message) {
    auto& compressed = *message.compressed;
    if (!compressed) {
        GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, compressed.error().c_str());
        webkit_uri_scheme_request_finish_error(request, failure);
        g_error_free(failure);
        return;
    }
    auto* owned = new std::vector<std::uint8_t>(std::move(compressed).value());
    finish_with_bytes(request,
                      g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                 [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                                 owned),
                      "application/octet-stream");
}

void serve_compressed_message(WebKitURISchemeRequest* request, GtkShell& shell, std::string_view token) {
    auto message = take_requested_message(request, shell, token);
    if (!message) return;
    if (message->compressed) {
        finish_compressed(request, *message);
        return;
    }
    // The request is held until it is answered.
    auto held = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(GObjectPtr<WebKitURISchemeRequest>::ref(request));
    message->when_compressed = [held](ShelvedMessage& made) { finish_compressed(held->get(), made); };
}

// A shelved message is compressed on a thread of its own as soon as it is shelved, while the
// page is told to fetch it; the fetch of its compressed form is answered once it is made.
void compress_message(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto& message = *static_cast<std::shared_ptr<ShelvedMessage>*>(data);
    auto* made = new Result<std::vector<std::uint8_t>>(deflate_text(message->text.view()));
    g_task_return_pointer(task, made, [](gpointer result) { delete static_cast<Result<std::vector<std::uint8_t>>*>(result); });
}

void compression_made(GObject*, GAsyncResult* result, gpointer) {
    auto& message = *static_cast<std::shared_ptr<ShelvedMessage>*>(g_task_get_task_data(G_TASK(result)));
    auto* made = static_cast<Result<std::vector<std::uint8_t>>*>(g_task_propagate_pointer(G_TASK(result), nullptr));
    message->compressed.emplace(std::move(*made));
    delete made;
    if (auto waiting = std::exchange(message->when_compressed, nullptr)) waiting(*message);
}

void start_compression(std::shared_ptr<ShelvedMessage> message) {
    GTask* task = g_task_new(nullptr, nullptr, &compression_made, nullptr);
    g_task_set_task_data(task, new std::shared_ptr<ShelvedMessage>(std::move(message)),
                         [](gpointer data) { release_shelved(data); });
    g_task_run_in_thread(task, &compress_message);
    g_object_unref(task);
}

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer shell) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_own_page(uri) && std::string_view(uri ? uri : "") != config::page_origin) {
        finish_not_found(request, "unknown origin");
        return;
    }
    const std::string_view path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
    if (path.rfind(compressed_message_path, 0) == 0) {
        serve_compressed_message(request, *static_cast<GtkShell*>(shell), path.substr(compressed_message_path.size()));
        return;
    }
    if (path.rfind(shelved_message_path, 0) == 0) {
        serve_shelved_message(request, *static_cast<GtkShell*>(shell), path.substr(shelved_message_path.size()));
        return;
    }
    auto asset = serve_asset(embedded_assets(), std::string(path));
    if (!asset) {
        finish_not_found(request, "not found");
        return;
    }
    auto* bytes = g_bytes_new(asset->content.data(), asset->content.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->content.size())));
    webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    g_bytes_unref(bytes);
}

}  // namespace

GtkWindowHandle::GtkWindowHandle(GtkShell& shell, const config::WindowConfig& config) : shell_(shell), config_(config) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, std::string(config.title).c_str());
    gtk_window_set_default_size(window_, static_cast<int>(config.width), static_cast<int>(config.height));
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_width);
    hints.min_height = static_cast<int>(config.min_height);
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_role(window_, std::string(config.label).c_str());
    apply_window_icon(window_);
    g_object_set_data(G_OBJECT(window_), handle_key, this);

    content_.reset(webkit_user_content_manager_new());
    const std::string script = std::string(embedded_text_page_api) + "(" + Json(std::string(config.label)).dump() +
                               ", \"webkit\", {});";
    const char* allow[] = {"quorvalinde://app/*", nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_.get(), user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(content_.get(), "script-message-received::quorvalinde", G_CALLBACK(&GtkWindowHandle::on_message), this);
    webkit_user_content_manager_register_script_message_handler(content_.get(), "quorvalinde");
    // The page API tells the theme the page shows, which the program's own dialogs follow.
    g_signal_connect(content_.get(), "script-message-received::quorvalindeTheme", G_CALLBACK(&GtkWindowHandle::on_theme), this);
    webkit_user_content_manager_register_script_message_handler(content_.get(), "quorvalindeTheme");

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context(), "user-content-manager",
                                         content_.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWindowHandle::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWindowHandle::on_load_changed), this);
    serve_script_dialogs(view_, window_);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWindowHandle::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWindowHandle::on_destroy), this);
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_realize(GTK_WIDGET(window_));
}

GtkWindowHandle::~GtkWindowHandle() {
    // No signal may reach this object once it is gone, the destroy signal included.
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    webkit_user_content_manager_unregister_script_message_handler(content_.get(), "quorvalinde");
    webkit_user_content_manager_unregister_script_message_handler(content_.get(), "quorvalindeTheme");
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    if (window_) {
        g_object_set_data(G_OBJECT(window_), handle_key, nullptr);
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

Status GtkWindowHandle::show() {
    if (!window_) return error("Vinduet " + label() + " er lukket.");
    gtk_widget_show_all(GTK_WIDGET(window_));
    return {};
}

Status GtkWindowHandle::hide() {
    if (!window_) return error("Vinduet " + label() + " er lukket.");
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
}

Status GtkWindowHandle::focus() {
    if (!window_) return error("Vinduet " + label() + " er lukket.");
    gtk_window_present(window_);
    return {};
}

void GtkWindowHandle::load_start_page() {
    webkit_web_view_load_uri(view_, (own_prefix + std::string(config::start_page)).c_str());
    if (config_.visible) gtk_widget_show_all(GTK_WIDGET(window_));
}

void GtkWindowHandle::deliver(const std::string& message) { deliver_text(PageText(message)); }

void GtkWindowHandle::deliver_text(PageText&& message) {
    if (!view_) return;
    const std::string_view text = message.view();
    // A large message is fetched by the page (see message_shelf.hpp); it is told so in a
    // short one. Its compressed form is made meanwhile.
    if (text.size() >= shelved_message_size) {
        auto [token, shelved] = shelf_.put(std::move(message));
        std::string notice = fetch_notice(token, shelved->text.view());
        start_compression(std::move(shelved));
        message = PageText(std::move(notice));
    } else if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        // Text that is no UTF-8 cannot be a string argument; the writers never make such
        // text. (A fetched message is read by the page's own UTF-8 decoder.)
        std::cerr << "Quorvalinde: a message to the page was no UTF-8 text and was dropped\n";
        return;
    }
    // The string argument is the message's own buffer (the text and its NUL byte), which the
    // variant keeps and releases: the text is not copied again here.
    auto* owned = new PageText(std::move(message));
    GBytes* bytes = g_bytes_new_with_free_func(owned->c_str(), owned->view().size() + 1, &release_message, owned);
    GVariant* argument = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
    g_bytes_unref(bytes);
    // The message travels as an argument of the function, never as script text.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "message", argument);
    webkit_web_view_call_async_javascript_function(
        view_, "if (window.__quorvalindeBridge) window.__quorvalindeBridge.receive(message);", -1,
        g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

Result<OneSlotReceiver<PrintOutcome>> GtkWindowHandle::start_print(
    std::function<void(OneSlotSender<PrintOutcome>)> step) {
    // The answer is awaited by the caller; on the main thread that wait could never end.
    if (shell_.main_queue().on_main_thread())
        return error("Utskrift kan bare startes fra en kommando som kjører som oppgave.");
    auto [answer, outcome] = make_one_slot_channel<PrintOutcome>();
    shell_.main_queue().post([step = std::move(step), answer]() mutable { step(std::move(answer)); });
    return outcome;
}

Result<OneSlotReceiver<PrintOutcome>> GtkWindowHandle::print_dialog(const PageLayout& layout) {
    return start_print([this, layout](OneSlotSender<PrintOutcome> answer) {
        // The dialog is modal and runs a nested loop, in which GTK drops a window manager's
        // close request: while it is open the queue holds back other work, so that such a
        // request waits and is carried out after the dialog, as for a synchronous command.
        MainQueue::Hold hold(shell_.main_queue());
        open_print_dialog(view_, window_, layout, std::move(answer));
    });
}

Result<OneSlotReceiver<PrintOutcome>> GtkWindowHandle::print_to_pdf(const PdfRequest& request) {
    return start_print(
        [this, request](OneSlotSender<PrintOutcome> answer) { print_page_to_pdf(view_, request, std::move(answer)); });
}

CloseDecision GtkWindowHandle::decide_close() {
    return hook_ ? hook_(WindowEvent::close_requested) : CloseDecision::allow;
}

// A close request is handled in arrival order under the hold rule: while a synchronous
// command runs (or earlier work still waits) the request is refused for now and handled
// later, closing the window then if the hook allows it.
bool GtkWindowHandle::hold_close_request() {
    if (shell_.main_queue().can_run_now()) return false;
    shell_.main_queue().admit([this] {
        if (window_ && decide_close() == CloseDecision::allow) gtk_widget_destroy(GTK_WIDGET(window_));
    });
    return true;
}

gboolean GtkWindowHandle::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* handle = static_cast<GtkWindowHandle*>(self);
    if (close_waits_for_script_dialog(handle->window_) || handle->hold_close_request()) return TRUE;
    return handle->decide_close() == CloseDecision::veto ? TRUE : FALSE;
}

void GtkWindowHandle::on_destroy(GtkWidget*, gpointer self) {
    auto* handle = static_cast<GtkWindowHandle*>(self);
    handle->window_ = nullptr;
    handle->view_ = nullptr;
    handle->shelf_.clear();
    ++handle->document_;
    handle->shell_.bridge().document_changed(*handle);
}

void GtkWindowHandle::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* handle = static_cast<GtkWindowHandle*>(self);
    ++handle->document_;
    handle->shelf_.clear();  // meant for the document that is gone
    handle->shell_.bridge().document_changed(*handle);
}

void GtkWindowHandle::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* handle = static_cast<GtkWindowHandle*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    handle->shell_.handle_page_message(*handle, message);
}

void GtkWindowHandle::on_theme(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* handle = static_cast<GtkWindowHandle*>(self);
    const char* uri = handle->view_ ? webkit_web_view_get_uri(handle->view_) : nullptr;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!is_own_page(uri) || !jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    tell_page_theme(handle->window_, text ? text : "");
    g_free(text);
}

gboolean GtkWindowHandle::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    const bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         (is_own_page(uri) || std::string_view(uri ? uri : "") == "about:blank");
    if (allowed) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

Status GtkShell::start(const SetupHook& setup) {
    // Start-up failures read as those of the setup hook, which resolves the data folder the same way.
    auto state_folder = local_state_folder();
    if (!state_folder) return error("setup hook failed: " + state_folder.error());
    if (auto made = make_private_folder(*state_folder); !made) return error("setup hook failed: " + made.error());
    const std::string web_data = (*state_folder / "webview").string();
    const std::string web_cache = (*state_folder / "webview-cache").string();
    choose_web_engine_options();
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr));
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    // What the web view formats for the pages (a date field, Intl without a locale) is
    // Norwegian bokmål whatever the machine's locale.
    const gchar* languages[] = {"nb-NO", nullptr};
    webkit_web_context_set_preferred_languages(context_.get(), languages);
    webkit_web_context_register_uri_scheme(context_.get(), std::string(config::uri_scheme).c_str(), &serve_scheme_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(config::uri_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(config::uri_scheme).c_str());

    gdk_event_handler_set(&dispatch_gdk_event, nullptr, nullptr);
    // Each window's page is asked for as soon as its view exists, so that the web process it
    // needs starts while the next window is made and the setup runs. No request of a page is
    // answered before the setup has returned: the main loop, through which the assets, the
    // page's commands and its messages all arrive, runs only after it, and a failed setup
    // ends the program before then.
    for (const auto& window_config : config::windows) {
        windows_.push_back(std::make_unique<GtkWindowHandle>(*this, window_config));
        windows_.back()->load_start_page();
    }
    if (auto ready = setup(*this); !ready) return error("setup hook failed: " + ready.error());
    return {};
}

GtkShell::~GtkShell() {
    windows_.clear();
    context_.reset();
}

GtkWindowHandle* GtkShell::window_of_view(WebKitWebView* view) {
    for (auto& w : windows_) {
        if (view && w->view() == view) return w.get();
    }
    return nullptr;
}

void GtkShell::emit(std::string_view event, const Json& payload) { bridge_.emit(event, payload); }

int GtkShell::run() {
    gtk_main();
    return exit_code_;
}

void GtkShell::handle_page_message(GtkWindowHandle& from, const std::string& text) {
    const char* uri = from.view() ? webkit_web_view_get_uri(from.view()) : nullptr;
    bridge_.receive(from, text, is_own_page(uri));
}

int run_gtk_shell(StateRegistry& states, const CommandTable& commands, SetupHook setup) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "Kunne ikke starte Quorvalinde-testappen: kan ikke åpne skjermen (ingen grafisk visning funnet)\n";
        return 101;
    }
    auto shell = std::make_unique<GtkShell>(states, commands);
    if (auto started = shell->start(setup); !started) {
        std::cerr << started.error() << "\n";
        return 101;
    }
    const int code = shell->run();
    std::fflush(nullptr);
    // Running tasks and the web views are not waited for: the process ends here.
    std::_Exit(code);
}

}  // namespace qv
