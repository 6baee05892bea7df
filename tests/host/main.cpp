// quorvalinde_test_host: serves the front end and the page API over loopback HTTP against
// the real command table and a real data folder (from HOME and the XDG variables), with
// recording windows and scripted dialogs. Prints {"port":N,"token":"..."} on one line when
// ready and serves until standard input closes or SIGTERM/SIGINT arrives.
#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include "event_streams.hpp"
#include "host_server.hpp"
#include "host_token.hpp"
#include "main/setup_app.hpp"
#include "runtime/task_runtime.hpp"
#include "shell/main_queue.hpp"
#include "host_app.hpp"

namespace {

using LoopPtr = std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)>;

gboolean quit_on_signal(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

gboolean watch_stdin(GIOChannel*, GIOCondition, gpointer loop) {
    char buffer[256];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) return G_SOURCE_CONTINUE;  // input is ignored; only its end counts
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    using namespace qv::test_host;

    auto token = make_host_token();
    if (!token) {
        std::cerr << token.error() << "\n";
        return 1;
    }
    qv::MainQueue main_queue;
    qv::TaskRuntime runtime;
    EventStreams streams;
    ReplyWaiters replies;
    HostApp app(main_queue, runtime, replies, streams);
    if (auto ready = qv::setup_app(app.app()); !ready) {
        std::cerr << "setup hook failed: " << ready.error() << "\n";
        return 101;
    }

    HostServer server(app, streams, replies, main_queue, *token);
    auto port = server.listen();
    if (!port) {
        std::cerr << port.error() << "\n";
        return 1;
    }

    LoopPtr loop(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref);
    g_unix_signal_add(SIGTERM, &quit_on_signal, loop.get());
    g_unix_signal_add(SIGINT, &quit_on_signal, loop.get());
    GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &watch_stdin, loop.get());
    g_io_channel_unref(input);

    std::cout << qv::Json{{"port", *port}, {"token", *token}}.dump() << std::endl;
    g_main_loop_run(loop.get());

    streams.close_all();
    server.disconnect();
    std::fflush(nullptr);
    // As in the program, running tasks are not waited for: the process ends here.
    std::_Exit(0);
}
