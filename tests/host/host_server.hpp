// HostServer: the test host's HTTP server on 127.0.0.1. It serves the embedded front end by
// the desktop shell's rules, the page API for the HTTP transport, the command bridge
// (/__bridge/invoke, handed to the shell's page bridge as the shell hands it a page message), one event stream per
// page (/__bridge/events) and the test controls under /__test/. Every /__bridge/ and
// /__test/ request must carry the host's token. Runs on the GLib main loop.
#pragma once

#include <libsoup/soup.h>

#include <string>

#include "common/result.hpp"
#include "event_streams.hpp"
#include "shell/main_queue.hpp"
#include "page_windows.hpp"
#include "host_app.hpp"

namespace qv::test_host {

class HostServer {
public:
    HostServer(HostApp& app, EventStreams& streams, ReplyWaiters& replies, MainQueue& main_queue, std::string token);
    HostServer(const HostServer&) = delete;
    HostServer& operator=(const HostServer&) = delete;
    ~HostServer();

    // Listens on 127.0.0.1 on a free port; answers the port.
    Result<unsigned> listen();
    // Closes the listening socket and every connection.
    void disconnect();

private:
    static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                           gpointer self);
    void route(SoupServerMessage* message, const std::string& path, GHashTable* query);
    bool has_token(SoupServerMessage* message, GHashTable* query, bool query_allowed) const;

    void serve_page_api(SoupServerMessage* message, GHashTable* query);
    void serve_events(SoupServerMessage* message, GHashTable* query);
    void handle_invoke(SoupServerMessage* message);
    void script_dialogs(SoupServerMessage* message);
    void answer_state(SoupServerMessage* message);
    void close_window(SoupServerMessage* message);
    void emit_event(SoupServerMessage* message);
    void serve_front_end(SoupServerMessage* message, const std::string& path);

    HostApp& app_;
    EventStreams& streams_;
    ReplyWaiters& replies_;
    MainQueue& main_queue_;
    const std::string token_;
    std::string own_origin_;
    SoupServer* server_ = nullptr;
};

}  // namespace qv::test_host
