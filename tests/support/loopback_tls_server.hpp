// LoopbackTlsServer: an HTTPS server on 127.0.0.1 (a free port) for the tests of the native
// HTTP clients. Its certificate is a throw-away one made with the openssl tool for the IP
// address 127.0.0.1; the client under test is given that certificate as its only trusted
// one. Each connection reads one request and gets the answer the test set, written as raw
// bytes (status line, headers, body), or no answer at all until the server stops ("hang").
// The requests' header blocks are kept for the test to read.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"

namespace qv::testing {

struct ThrowAwayCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// A self-signed certificate for 127.0.0.1, made by the openssl tool in the folder.
inline ThrowAwayCertificate make_loopback_certificate(const std::filesystem::path& folder) {
    ThrowAwayCertificate made{folder / "loopback-cert.pem", folder / "loopback-key.pem"};
    auto result = run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                               "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                               "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:TRUE",
                               "-keyout", made.key.string(), "-out", made.certificate.string()});
    if (result.exit_code != 0) throw std::runtime_error("openssl req failed: " + result.out);
    return made;
}

class LoopbackTlsServer {
public:
    explicit LoopbackTlsServer(const ThrowAwayCertificate& certificate) {
        context_ = SSL_CTX_new(TLS_server_method());
        if (!context_ || SSL_CTX_use_certificate_file(context_, certificate.certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_, certificate.key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("the test server's certificate could not be loaded");
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the test server could not listen");
        port_ = ntohs(address.sin_port);
        if (pipe(stop_pipe_) != 0) throw std::runtime_error("pipe failed");
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackTlsServer() {
        (void)!write(stop_pipe_[1], "x", 1);
        thread_.join();
        close(listener_);
        close(stop_pipe_[0]);
        close(stop_pipe_[1]);
        SSL_CTX_free(context_);
    }
    LoopbackTlsServer(const LoopbackTlsServer&) = delete;
    LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

    int port() const { return port_; }
    std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }

    void answer(std::string raw) {
        std::lock_guard<std::mutex> hold(mutex_);
        answer_ = std::move(raw);
        hang_ = false;
    }
    void hang() {
        std::lock_guard<std::mutex> hold(mutex_);
        hang_ = true;
    }
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return requests_;
    }

    // "HTTP/1.1 {status}" with the headers and the body; the connection closes after it.
    static std::string response(const std::string& status, const std::vector<std::string>& headers,
                                const std::string& body) {
        std::string out = "HTTP/1.1 " + status + "\r\n";
        for (const auto& header : headers) out += header + "\r\n";
        out += "Connection: close\r\n\r\n";
        return out + body;
    }

private:
    // Waits for the listener (or a connection) to be readable; false once the server stops.
    bool wait_readable(int fd) {
        pollfd watched[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        while (poll(watched, 2, -1) < 0) {
        }
        return !(watched[1].revents & POLLIN);
    }

    void serve() {
        while (wait_readable(listener_)) {
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            handle(connection);
            close(connection);
        }
    }

    void handle(int connection) {
        SSL* tls = SSL_new(context_);
        SSL_set_fd(tls, connection);
        if (SSL_accept(tls) == 1) {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(tls, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string raw;
            bool hang = false;
            {
                std::lock_guard<std::mutex> hold(mutex_);
                requests_.push_back(request);
                raw = answer_;
                hang = hang_;
            }
            if (hang) {
                wait_readable(stop_pipe_[0]);
            } else {
                for (std::size_t sent = 0; sent < raw.size();) {
                    const int n = SSL_write(tls, raw.data() + sent, static_cast<int>(std::min<std::size_t>(raw.size() - sent, 1 << 20)));
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
                SSL_shutdown(tls);
            }
        }
        SSL_free(tls);
        ERR_clear_error();
    }

    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    int stop_pipe_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string answer_;
    bool hang_ = false;
    std::vector<std::string> requests_;
};

}  // namespace qv::testing
