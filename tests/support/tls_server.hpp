// A small HTTPS server on 127.0.0.1 (a port of its own, chosen by the system) for download
// tests: a fresh self-signed certificate (written to a PEM file the client is told to
// trust), one thread per connection, and routes that answer raw HTTP responses. A route may
// wait for release() or for the end. A client that hangs up early (a refused body) is no
// error: writing to it fails quietly instead of raising SIGPIPE.
#pragma once
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class TlsServer {
public:
    // The full response for a request path; it may call wait_for_release().
    using Route = std::function<std::string(TlsServer&)>;

    explicit TlsServer(const std::filesystem::path& folder);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    void route(const std::string& path, Route answer);
    // A 200 response with the body (and its length unless `sized` is false).
    void serve(const std::string& path, const std::string& body, bool sized = true);

    std::string url(const std::string& path) const;
    int port() const { return port_; }
    const std::filesystem::path& certificate_file() const { return certificate_file_; }

    // Lets routes waiting in wait_for_release() go on.
    void release();
    // True when released, false when the server is stopping.
    bool wait_for_release();
    // How many requests reached a route.
    int requests() const { return requests_; }

    static std::string response(int status, const std::string& reason, const std::string& body,
                                const std::vector<std::string>& headers = {}, bool sized = true);

private:
    void accept_loop();
    void serve_connection(int fd);

    std::filesystem::path certificate_file_;
    void* context_ = nullptr;  // SSL_CTX
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::map<std::string, Route> routes_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace test_support
