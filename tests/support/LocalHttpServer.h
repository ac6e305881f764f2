#pragma once

// A small HTTP server on 127.0.0.1 for tests: serves one connection at a time
// on an ephemeral port. Its accept loop stops when it is destroyed or, at the
// latest, when its lifetime runs out, so a test that goes wrong cannot hang on it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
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
    int fd;
    std::string path;
    const LocalHttpServer* server;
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
        : handler_(std::move(handler)), deadline_(std::chrono::steady_clock::now() + lifetime) {
        // A proxy from the environment must not carry loopback requests away.
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_GE(listenFd_, 0);
        const int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        EXPECT_EQ(::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listenFd_, 8), 0);
        socklen_t len = sizeof addr;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Run(); });
    }

    ~LocalHttpServer() {
        stop_ = true;
        thread_.join();
        ::close(listenFd_);
    }

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // The server speaks plain HTTP only: an https URL gets a client as far as
    // its TLS handshake, which the server never answers.
    std::string Url(const std::string& path, const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

    // How many connections were accepted so far (each before its request is read).
    int Accepted() const { return accepted_; }
    // How many bytes of requests arrived so far: once a client has sent its
    // request (or, over TLS, its first handshake message), it waits for the
    // server.
    size_t ReceivedBytes() const { return received_; }
    // Waits until the first bytes of a request (over TLS, of its handshake)
    // have arrived: the client is then inside its fetch. False when none came
    // within the server's lifetime.
    bool WaitForRequest() const {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_until(lock, deadline_, [this] { return received_ > 0; });
    }

    // The paths of the requests received so far, in order.
    std::vector<std::string> Paths() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return paths_;
    }

    bool Finished() const { return stop_ || std::chrono::steady_clock::now() >= deadline_; }

  private:
    void Run() {
        while (!Finished()) {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0) continue;
            ++accepted_;
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            HttpConnection c{fd, ReadRequestPath(fd), this};
            {
                std::lock_guard<std::mutex> lock(mutex_);
                paths_.push_back(c.path);
            }
            handler_(c);
            ::close(fd);
        }
    }

    std::string ReadRequestPath(int fd) {
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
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
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<size_t> received_{0};
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> paths_;
};

inline bool HttpConnection::WaitForHangUp(const std::function<bool()>& until) const {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buf[256];
            if (::recv(fd, buf, sizeof buf, 0) <= 0) return true;
        }
        if (server->Finished() || (until && until())) return false;
    }
}

// Answers every path in the map with 200 and its body, anything else with 404
// and an empty body.
inline LocalHttpServer::Handler ServeBodies(std::map<std::string, std::string> bodies) {
    return [bodies = std::move(bodies)](HttpConnection& c) {
        const auto it = bodies.find(c.path);
        SendAll(c.fd, it == bodies.end() ? HttpResponse("404 Not Found", "")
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
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace kolvara::test
