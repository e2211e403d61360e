/*
 * Runs a tiny HTTPS server for tests on a loopback port. The constructor makes a certificate,
 * writes it out for clients to trust, and opens the listener before it starts the accepting
 * thread, which gives each connection a thread of its own. Such a thread reads one request, looks
 * its path up in the shared route table, sends the answer and closes. One mutex guards the routes
 * and the release flag, and one condition variable wakes routes that wait for release or shutdown.
 */
#include "support/tls_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace test_support {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test TLS server: ") + what);
}

// Takes the certificate as both issuer and subject, since it signs itself. X509_add_ext stores a
// copy, so the extension made here is freed.
void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1 and localhost, valid for a day.
std::pair<EVP_PKEY*, X509*> make_certificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key");
    X509* cert = X509_new();
    // The field counts from zero, so 2 means version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(cert, NID_ext_key_usage, "serverAuth");
    add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // The hash is taken from the public key, which must be set by now.
    add_extension(cert, NID_subject_key_identifier, "hash");
    check(X509_sign(cert, key, EVP_sha256()) > 0, "sign");
    return {key, cert};
}

}  // namespace

TlsServer::TlsServer(const std::filesystem::path& folder) {
    auto [key, cert] = make_certificate();
    certificate_file_ = folder / "test-ca.pem";
    std::FILE* out = std::fopen(certificate_file_.c_str(), "w");
    check(out != nullptr, "certificate file");
    PEM_write_X509(out, cert);
    std::fclose(out);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    check(ctx != nullptr, "context");
    check(SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1, "credentials");
    // The context holds its own references, so ours can go.
    X509_free(cert);
    EVP_PKEY_free(key);
    context_ = ctx;

    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    check(listener_ >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    check(::listen(listener_, 16) == 0, "listen");
    // Port 0 went into bind, so the system chose one; this reads it back for url().
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

TlsServer::~TlsServer() {
    {
        // Setting the flag under the mutex means a route between its check and its sleep can't
        // miss the wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Only the acceptor adds to connections_, so once it has ended the list can be walked without
    // a lock.
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void TlsServer::route(const std::string& path, Route answer) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(answer);
}

void TlsServer::serve(const std::string& path, const std::string& body, bool sized) {
    route(path, [body, sized](TlsServer&) { return response(200, "OK", body, {}, sized); });
}

std::string TlsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void TlsServer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

bool TlsServer::wait_for_release() {
    std::unique_lock lock(mutex_);
    // released_ is never set back, so later callers pass at once; it also wins when both flags are
    // set.
    changed_.wait(lock, [&] { return released_ || stopping_; });
    return released_;
}

std::string TlsServer::response(int status, const std::string& reason, const std::string& body,
                                const std::vector<std::string>& headers, bool sized) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nConnection: close\r\n";
    // Without a length the client takes the end of the connection as the end of the body.
    if (sized) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& h : headers) text += h + "\r\n";
    return text + "\r\n" + body;
}

void TlsServer::accept_loop() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 50 ms timeout lets the loop see stopping_ even when nobody connects.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        connections_.emplace_back([this, fd] { serve_connection(fd); });
    }
}

void TlsServer::serve_connection(int fd) {
    // SSL_write writes to the socket itself: to a client that has closed, that raises SIGPIPE,
    // which would end the whole test process. Blocked in this thread, the write fails with
    // EPIPE instead, and the pending signal goes with the thread.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const auto first_space = request.find(' ');
        const auto second_space = request.find(' ', first_space + 1);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from 4 give "/a".
        std::string path =
            first_space == std::string::npos ? "" : request.substr(first_space + 1, second_space - first_space - 1);
        Route answer;
        {
            // Copied out under the lock and called after it, as an answer may call
            // wait_for_release(), which takes the same mutex.
            std::lock_guard lock(mutex_);
            if (auto found = routes_.find(path); found != routes_.end()) answer = found->second;
        }
        // Counted before the answer is made, so a test can see a request whose route is still
        // waiting.
        ++requests_;
        std::string text = answer ? answer(*this) : response(404, "Not Found", "not here");
        for (std::size_t sent = 0; sent < text.size() && !text.empty();) {
            int n = SSL_write(ssl, text.data() + sent, static_cast<int>(text.size() - sent));
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        // Tells the client that the answer ended on purpose, which matters when it had no length.
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
}

}  // namespace test_support
