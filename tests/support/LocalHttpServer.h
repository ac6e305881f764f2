#pragma once

// A small HTTP server on 127.0.0.1 for tests, plain (LocalHttpServer) or over
// TLS (LocalHttpsServer): serves one connection at a time on an ephemeral
// port. Its accept loop stops when it is destroyed or, at the latest, when its
// lifetime runs out, so a test that goes wrong cannot hang on it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/UniqueFd.h"
#include "support/TestCertificate.h"

namespace kolvara::test {

inline std::string HttpResponse(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

inline bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

class LocalHttpServer;

struct HttpConnection {
    // How the server ends the connection once the handler returns.
    enum class Ending {
        Close,  // TLS's closing alert (over TLS), then a plain close
        Drop,   // a plain close without TLS's closing alert
        Reset,  // RST, without TLS's closing alert
    };

    int fd;
    SSL* ssl = nullptr;  // over TLS
    const LocalHttpServer* server = nullptr;
    std::string path;
    Ending ending = Ending::Close;

    // Sends data whole, over TLS where the connection has it. False when the
    // client has gone.
    bool Send(std::string_view data) const;
    // Reads what the client sent: the byte count, 0 at its end, below 0 on an error.
    ssize_t Receive(char* buffer, size_t size) const {
        return ssl ? SSL_read(ssl, buffer, static_cast<int>(size)) : ::recv(fd, buffer, size, 0);
    }
    // Holds the connection open without answering until the client hangs up
    // (true), or until the server is stopped, runs out of time or until
    // `until` returns true (false).
    bool WaitForHangUp(const std::function<bool()>& until = {}) const;
};

class LocalHttpServer {
  public:
    using Handler = std::function<void(HttpConnection&)>;

    explicit LocalHttpServer(Handler handler,
                             std::chrono::seconds lifetime = std::chrono::seconds(30))
        : LocalHttpServer(nullptr, std::move(handler), lifetime) {}

  protected:
    // Over TLS with certificate when it is not null.
    LocalHttpServer(const TestCertificate* certificate, Handler handler,
                    std::chrono::seconds lifetime)
        : handler_(std::move(handler)),
          deadline_(std::chrono::steady_clock::now() + lifetime),
          tls_(certificate ? certificate->ServerContext() : nullptr) {
        // A proxy from the environment must not carry loopback requests away.
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        listen_.Reset(::socket(AF_INET, SOCK_STREAM, 0));
        EXPECT_TRUE(listen_.valid());
        const int one = 1;
        ::setsockopt(listen_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        EXPECT_EQ(::bind(listen_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listen_.get(), 8), 0);
        socklen_t len = sizeof addr;
        ::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Run(); });
    }

  public:
    virtual ~LocalHttpServer() {
        stop_ = true;
        thread_.join();
    }

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // The URL of path on this server, in its own scheme unless another is
    // named. A plain server given "https" gets a client as far as its TLS
    // handshake, which the server never answers.
    std::string Url(const std::string& path, const std::string& scheme = {}) const {
        return (scheme.empty() ? (tls_ ? "https" : "http") : scheme) +
               "://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The port the server listens on.
    uint16_t Port() const { return port_; }

    // How many connections were accepted so far (each before its request is read).
    int Accepted() const { return accepted_; }
    // How many bytes of requests arrived so far: once a client has sent its
    // request (to a plain server that it speaks TLS to, its first handshake
    // message), it waits for the server.
    size_t ReceivedBytes() const { return received_; }
    // Waits until the first bytes of a request (to a plain server that it
    // speaks TLS to, of its handshake) have arrived: the client is then inside
    // its fetch. False when none came within the server's lifetime.
    bool WaitForRequest() const {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_until(lock, deadline_, [this] { return received_ > 0; });
    }

    // The paths of the requests received so far, in order: empty for a
    // connection that ended before its request, none for one whose TLS
    // handshake failed.
    std::vector<std::string> Paths() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return paths_;
    }

    // Waits until the server has closed its first `connections` connections
    // and is done with them. False when that did not happen within the
    // server's lifetime.
    bool WaitUntilClosed(int connections) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_until(lock, deadline_,
                                   [this, connections] { return closed_ >= connections; });
    }

    bool Finished() const { return stop_ || std::chrono::steady_clock::now() >= deadline_; }

  private:
    void Run() {
        // A client that hangs up makes writes to it fail, not end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!Finished()) {
            pollfd p{listen_.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listen_.get(), nullptr, nullptr);
            if (fd < 0) continue;
            ++accepted_;
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            HttpConnection c{fd};
            c.server = this;
            if (tls_) {
                c.ssl = SSL_new(tls_);
                SSL_set_fd(c.ssl, fd);
            }
            // A client that refuses the certificate may end the handshake.
            if (!c.ssl || SSL_accept(c.ssl) == 1) {
                c.path = ReadRequestPath(c);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    paths_.push_back(c.path);
                }
                handler_(c);
            } else {
                c.ending = HttpConnection::Ending::Drop;
            }
            End(c);
        }
    }

    void End(HttpConnection& c) {
        if (c.ssl) {
            if (c.ending == HttpConnection::Ending::Close) SSL_shutdown(c.ssl);
            SSL_free(c.ssl);
        }
        if (c.ending == HttpConnection::Ending::Reset) {
            // Closing with a zero linger time sends RST instead of FIN.
            const linger hard{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(c.fd);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++closed_;
        }
        arrived_.notify_all();
    }

    std::string ReadRequestPath(const HttpConnection& c) {
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = c.Receive(buf, sizeof buf);
            if (n <= 0) break;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_ += static_cast<size_t>(n);
            }
            arrived_.notify_all();
            request.append(buf, static_cast<size_t>(n));
        }
        // "GET /path HTTP/1.1"
        const size_t start = request.find(' ');
        if (start == std::string::npos) return {};
        const size_t end = request.find(' ', start + 1);
        return request.substr(start + 1, end - start - 1);
    }

    Handler handler_;
    std::chrono::steady_clock::time_point deadline_;
    UniqueFd listen_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    SSL_CTX* tls_ = nullptr;
    std::atomic<int> accepted_{0};
    int closed_ = 0;
    std::atomic<size_t> received_{0};
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> paths_;
};

// The same server over TLS, presenting certificate (by default one valid for
// 127.0.0.1; a fetch trusts it through LoopbackCertificate().CaFile()).
class LocalHttpsServer : public LocalHttpServer {
  public:
    explicit LocalHttpsServer(Handler handler,
                              std::chrono::seconds lifetime = std::chrono::seconds(30),
                              const TestCertificate& certificate = LoopbackCertificate())
        : LocalHttpServer(&certificate, std::move(handler), lifetime) {}
};

inline bool HttpConnection::Send(std::string_view data) const {
    if (!ssl) return SendAll(fd, data);
    while (!data.empty()) {
        const int n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

inline bool HttpConnection::WaitForHangUp(const std::function<bool()>& until) const {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buf[256];
            if (Receive(buf, sizeof buf) <= 0) return true;
        }
        if (server->Finished() || (until && until())) return false;
    }
}

// Answers every path in the map with 200 and its body, anything else with 404
// and an empty body.
inline LocalHttpServer::Handler ServeBodies(std::map<std::string, std::string> bodies) {
    return [bodies = std::move(bodies)](HttpConnection& c) {
        const auto it = bodies.find(c.path);
        c.Send(it == bodies.end() ? HttpResponse("404 Not Found", "")
                                  : HttpResponse("200 OK", it->second));
    };
}

// Accepts the request and never answers; hungUp tells whether the client gave
// up first (final once the server is destroyed).
inline LocalHttpServer::Handler NeverAnswer(std::atomic<bool>& hungUp) {
    return [&hungUp](HttpConnection& c) {
        hungUp = c.WaitForHangUp();
        hungUp.notify_all();
    };
}

// A loopback address where nothing listens: a socket bound to an ephemeral
// port without listening, kept for the life of the process, so every connection
// to it is refused at once.
inline std::string DeadLoopbackUrl(const std::string& path) {
    static const uint16_t port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }();
    return "https://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace kolvara::test
