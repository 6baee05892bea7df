// open_tablet_test through the real command table against a loopback server on the tablet
// test service's own port (127.0.0.1:18748), with a recording `xdg-open` first on PATH: each
// kind of answer the check can meet, a proxy in the environment that must not be asked, and an
// opener that cannot be started. These tests bind the fixed port, so they run one at a time.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/tablet_test_service.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string no_answer = "Den lokale nettbrettesten svarer ikke. Start testserveren og prøv igjen.";
const std::string other_service = "Den lokale porten brukes av en annen tjeneste.";
// Ends with its own CRLF, so it can be put straight in front of other header lines in response().
const std::string identification =
    std::string(config::tablet_test_header_name) + ": " + std::string(config::tablet_test_header_value) + "\r\n";

// Answers every connection on 127.0.0.1:18748 with one fixed response, after a delay, and
// records the request lines it was sent.
class LoopbackServer {
public:
    // Socket, bind and listen are finished before the thread starts, so a connection made as soon
    // as the constructor returns waits in the backlog instead of being refused. The thread is
    // started in the body, when the mutex, the condition and the flag it uses already exist.
    LoopbackServer(std::string response, std::chrono::milliseconds delay = 0ms)
        : response_(std::move(response)), delay_(delay) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) throw std::runtime_error("socket");
        const int yes = 1;
        // Each case binds the same port again shortly after the last one closed its connections.
        // Without this option, connections still in TIME_WAIT could make bind fail.
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(18748);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0)
            throw std::runtime_error("port 18748 is taken");
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag and the notify end a delay in progress, the shutdown ends a
    // blocked accept, and the descriptor is closed only after the join, so the thread never calls
    // accept on a number that has been given to something else.
    ~LoopbackServer() {
        {
            // Set under the mutex, or serve() could test the flag just before it changes, then go
            // to sleep and miss the notify.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Runs on the server's own thread and takes one connection at a time until accept fails or a
    // stop interrupts the delay.
    void serve() {
        for (;;) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            // A request may arrive in several pieces, so reading goes on to the blank line that
            // ends the headers. If the peer closes first, whatever came is still recorded, even an
            // empty line.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            std::unique_lock lock(mutex_);
            // Recorded before the delay, so a client that gives up waiting has still left its
            // request line for requests() to show.
            requests_.push_back(request.substr(0, request.find("\r\n")));
            // The wait releases the mutex, which lets requests() and the destructor in meanwhile.
            // It returns true only when stopping, so the 4 s case need not sit out its delay once
            // the test is done; with a delay of 0 it goes straight on to the answer.
            if (wake_.wait_for(lock, delay_, [this] { return stopping_; })) {
                close(client);
                return;
            }
            lock.unlock();
            // The client may have hung up during the delay; MSG_NOSIGNAL turns that into a failed
            // send instead of a SIGPIPE that would end the test process.
            send(client, response_.data(), response_.size(), MSG_NOSIGNAL);
            close(client);
        }
    }

    std::string response_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<std::string> requests_;
};

// `headers` is empty or whole lines that each end in CRLF, since Content-Type follows it directly.
// The length is counted from the body, here 11.
std::string response(const std::string& status_line, const std::string& headers) {
    const std::string body = "{\"ok\":true}";
    return status_line + "\r\n" + headers + "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A folder first on PATH whose `xdg-open` writes its arguments, one a line after their count,
// to a file of its own.
class RecordingOpener {
public:
    RecordingOpener() {
        const fs::path script = folder.path() / "xdg-open";
        // The script fills a `.part` file and renames it, so the record appears under its final
        // name only when complete. The stream is a temporary and is closed at the end of this
        // statement, before anything runs the script.
        std::ofstream(script) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >> '"
                              << record().string() << ".part'\nmv '" << record().string() << ".part' '"
                              << record().string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        // The old PATH stays behind the folder because the script itself has to find `mv`.
        const char* path = getenv("PATH");
        environment.set("PATH", folder.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    fs::path record() const { return folder.path() / "opened.txt"; }
    // The opener's record once it has written it (it is not waited for by the program).
    std::string wait_for_record() const {
        // Polls every 10 ms for at most 10 s; a record that never comes gives an empty string, so
        // the comparison fails instead of hanging.
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            if (fs::exists(record())) {
                std::ifstream in(record());
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
            std::this_thread::sleep_for(10ms);
        }
        return "";
    }

    TempFolder folder;
    ScopedEnvironment environment;
};

const std::string demo_page = "http://127.0.0.1:18748/stevne-demo?demo=stevnetyper";

TEST(OpenTabletTest, TheRightServiceOpensTheDemonstrationPageOnce) {
    struct Case {
        const char* what;
        std::string headers;
    };
    const std::vector<Case> cases = {
        {"the header as set", identification},
        {"the header's name in lower case, blanks around the value",
         "x-quorvalinde-tablet-test:   " + std::string(config::tablet_test_header_value) + " \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingOpener opener;
        LoopbackServer server(response("HTTP/1.1 200 OK", c.headers));
        TestApp app;
        auto reply = app.call("open_tablet_test");
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_TRUE(reply->is_null());
        // The leading 1 is the argument count: the address reached the opener whole, as its only
        // argument.
        EXPECT_EQ(opener.wait_for_record(), "1\n" + demo_page + "\n");
        EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /tablet-preview-api/health HTTP/1.1"});
    }
}

TEST(OpenTabletTest, AnswersThatAreNotTheServiceAreToldApartAndOpenNothing) {
    struct Case {
        const char* what;
        std::string response;
        std::chrono::milliseconds delay;
        std::string text;
    };
    // A 200 without exactly the right header value, or a redirect even with it, means another
    // service holds the port. An error status, a reply that is not HTTP or one that comes too late
    // counts as no answer, whatever its headers say.
    const std::vector<Case> cases = {
        {"200 without the header", response("HTTP/1.1 200 OK", ""), 0ms, other_service},
        {"a wrong value", response("HTTP/1.1 200 OK", std::string(config::tablet_test_header_name) + ": annen\r\n"), 0ms,
         other_service},
        {"an empty value", response("HTTP/1.1 200 OK", std::string(config::tablet_test_header_name) + ":\r\n"), 0ms,
         other_service},
        {"a value with a non-ASCII letter",
         response("HTTP/1.1 200 OK",
                  std::string(config::tablet_test_header_name) + ": " + std::string(config::tablet_test_header_value) +
                      "\xc3\xb8\r\n"),
         0ms, other_service},
        {"the value with something after it",
         response("HTTP/1.1 200 OK",
                  std::string(config::tablet_test_header_name) + ": " + std::string(config::tablet_test_header_value) +
                      "x\r\n"),
         0ms, other_service},
        {"the header twice, once right", response("HTTP/1.1 200 OK", identification +
                                                                        std::string(config::tablet_test_header_name) +
                                                                        ": annen\r\n"),
         0ms, other_service},
        {"a redirect with the header",
         response("HTTP/1.1 302 Found", identification + "Location: http://127.0.0.1:18748/stevne-demo\r\n"), 0ms,
         other_service},
        {"500 with the header", response("HTTP/1.1 500 Internal Server Error", identification), 0ms, no_answer},
        {"404 with the header", response("HTTP/1.1 404 Not Found", identification), 0ms, no_answer},
        {"not HTTP at all", "hello\r\n\r\n", 0ms, no_answer},
        {"the right answer after 4 s", response("HTTP/1.1 200 OK", identification), 4000ms, no_answer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingOpener opener;
        LoopbackServer server(c.response, c.delay);
        TestApp app;
        auto reply = app.call("open_tablet_test");
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), c.text);
        EXPECT_EQ(server.requests().size(), 1u);  // one request, no redirect followed
        EXPECT_FALSE(fs::exists(opener.record()));
    }
}

// No server is built here, so the port must be free: the kernel then refuses the connection.
TEST(OpenTabletTest, NothingListeningAnswersSoon) {
    RecordingOpener opener;
    TestApp app;
    auto reply = app.call("open_tablet_test");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), no_answer);
    EXPECT_FALSE(fs::exists(opener.record()));
}

TEST(OpenTabletTest, AProxyInTheEnvironmentIsNotAskedForTheLocalPort) {
    RecordingOpener opener;
    ScopedEnvironment proxies;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        proxies.set(name, "http://127.0.0.1:9");  // the discard port: nothing answers there
    proxies.set("no_proxy", std::nullopt);
    proxies.set("NO_PROXY", std::nullopt);
    LoopbackServer server(response("HTTP/1.1 200 OK", identification));
    TestApp app;
    auto reply = app.call("open_tablet_test");
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(opener.wait_for_record(), "1\n" + demo_page + "\n");
}

TEST(OpenTabletTest, AnOpenerThatCannotStartIsToldWithTheSystemsMessage) {
    TempFolder empty;
    ScopedEnvironment environment;
    // PATH is replaced, not extended, so an `xdg-open` installed on the machine is not found
    // either. The server below gives the right answer, which leaves the opener as the step that
    // fails.
    environment.set("PATH", empty.path().string());
    LoopbackServer server(response("HTTP/1.1 200 OK", identification));
    TestApp app;
    auto reply = app.call("open_tablet_test");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Kunne ikke åpne nettbrettesten i nettleseren: No such file or directory");
}

}  // namespace
}  // namespace qv::testing
