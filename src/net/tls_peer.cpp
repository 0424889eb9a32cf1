#include "net/tls_peer.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#endif

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/interrupt.h"
#include "util/owned.h"

namespace qvx {
namespace {

using Clock = std::chrono::steady_clock;

// A failed attempt leaves its reasons in the thread's error queue, where they would be taken
// for the cause of a later, unrelated failure.
struct ErrorQueueCleaner {
    ~ErrorQueueCleaner() { ERR_clear_error(); }
};

class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() {
        if (fd_ != -1) BIO_closesocket(fd_);
    }
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int fd() const { return fd_; }
    bool valid() const { return fd_ != -1; }

private:
    int fd_;
};

#ifndef _WIN32
// A peer that hangs up early must not end the program through SIGPIPE on our next write. The
// signal is held back for this thread only and, if it came, taken away before it is let through.
class SigpipeHeldBack {
public:
    SigpipeHeldBack() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeHeldBack() {
        if (!pendingBefore_) {
            const timespec noWait{};
            while (sigtimedwait(&pipe_, nullptr, &noWait) == SIGPIPE) {}
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHeldBack(const SigpipeHeldBack&) = delete;
    SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool pendingBefore_;
};
#endif

enum class Direction { Read, Write };

// True once the socket is ready (or broken, which the next call then reports); false when the
// deadline has passed.
bool waitFor(int fd, Direction direction, Clock::time_point deadline) {
    for (;;) {
        throwIfInterrupted();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
#ifdef _WIN32
        // A socket wait cannot include the Ctrl+C event, so the flag is looked at between short waits.
        WSAPOLLFD socketFd{static_cast<SOCKET>(fd), static_cast<SHORT>(direction == Direction::Read ? POLLRDNORM : POLLWRNORM),
                           0};
        const int ready = WSAPoll(&socketFd, 1, static_cast<INT>(std::min<long long>(left, 100)));
        if (ready < 0) return false;
        throwIfInterrupted();
        if (ready > 0) return true;
#else
        pollfd fds[2] = {{fd, static_cast<short>(direction == Direction::Read ? POLLIN : POLLOUT), 0},
                         {interruptWakeFd(), POLLIN, 0}};
        const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (ready < 0 && errno != EINTR) return false;
        throwIfInterrupted();
        if (ready > 0 && fds[0].revents != 0) return true;
#endif
    }
}

Socket connectWithin(const BIO_ADDRINFO* address, Clock::time_point deadline) {
    Socket s(BIO_socket(BIO_ADDRINFO_family(address), BIO_ADDRINFO_socktype(address), BIO_ADDRINFO_protocol(address), 0));
    if (!s.valid()) return Socket();
    if (BIO_connect(s.fd(), BIO_ADDRINFO_address(address), BIO_SOCK_NONBLOCK) != 1) {
        if (!BIO_sock_should_retry(-1)) return Socket();
        if (!waitFor(s.fd(), Direction::Write, deadline) || BIO_sock_error(s.fd()) != 0) return Socket();
    }
    return s;
}

Socket connectTo(const std::string& host, const std::string& port, Clock::time_point deadline) {
    BIO_ADDRINFO* found = nullptr;
    if (!BIO_lookup_ex(host.c_str(), port.c_str(), BIO_LOOKUP_CLIENT, AF_UNSPEC, SOCK_STREAM, 0, &found)) return Socket();
    const Owned<BIO_ADDRINFO, BIO_ADDRINFO_free> addresses(found);
    for (const BIO_ADDRINFO* a = addresses.get(); a != nullptr; a = BIO_ADDRINFO_next(a)) {
        Socket s = connectWithin(a, deadline);
        if (s.valid()) return s;
        throwIfInterrupted();
    }
    return Socket();
}

bool isIpAddress(const std::string& host) {
    return Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>(a2i_IPADDRESS(host.c_str())) != nullptr;
}

Owned<SSL_CTX, SSL_CTX_free> permissiveContext() {
    Owned<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_client_method()));
    if (!context) return context;
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    // Only a public certificate is fetched and nothing secret is sent, so an old or unusually
    // configured Konnektor must not fail for want of a protocol version, key size or curve (the
    // brainpool curves are missing from the library's default list).
    SSL_CTX_set_security_level(context.get(), 0);
    SSL_CTX_set_min_proto_version(context.get(), 0);
    SSL_CTX_set1_groups_list(context.get(),
                             "X25519:P-256:P-384:P-521:brainpoolP256r1:brainpoolP384r1:brainpoolP512r1:X448:"
                             "ffdhe2048:ffdhe3072:ffdhe4096");
    return context;
}

bool handshake(SSL* ssl, int fd, Clock::time_point deadline) {
    for (;;) {
        const int result = SSL_connect(ssl);
        if (result == 1) return true;
        switch (SSL_get_error(ssl, result)) {
            case SSL_ERROR_WANT_READ:
                if (!waitFor(fd, Direction::Read, deadline)) return false;
                break;
            case SSL_ERROR_WANT_WRITE:
                if (!waitFor(fd, Direction::Write, deadline)) return false;
                break;
            default: return false;
        }
    }
}

}  // namespace

std::optional<std::string> fetchPeerCertificatePem(const std::string& host, const std::string& port,
                                                   std::chrono::milliseconds timeLimit) {
    const ErrorQueueCleaner cleaner;
#ifndef _WIN32
    const SigpipeHeldBack sigpipe;
#endif
    throwIfInterrupted();
    const auto deadline = Clock::now() + timeLimit;
    const Socket socket = connectTo(host, port, deadline);
    if (!socket.valid()) return std::nullopt;

    const auto context = permissiveContext();
    if (!context) return std::nullopt;
    const Owned<SSL, SSL_free> ssl(SSL_new(context.get()));
    if (!ssl || SSL_set_fd(ssl.get(), socket.fd()) != 1) return std::nullopt;
    if (!isIpAddress(host) && SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1) return std::nullopt;
    if (!handshake(ssl.get(), socket.fd(), deadline)) return std::nullopt;

    const Owned<X509, X509_free> certificate(SSL_get1_peer_certificate(ssl.get()));
    SSL_shutdown(ssl.get());  // a courtesy close_notify; the answer to it does not matter
    if (!certificate) return std::nullopt;
    const Owned<BIO, BIO_free> pem(BIO_new(BIO_s_mem()));
    if (!pem || PEM_write_bio_X509(pem.get(), certificate.get()) != 1) return std::nullopt;
    char* data = nullptr;
    const long size = BIO_get_mem_data(pem.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace qvx
