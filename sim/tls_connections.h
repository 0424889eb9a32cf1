#pragma once
#include <openssl/ssl.h>

#include <atomic>

namespace qvx::sim {

// Numbers the TLS connections one server accepts, so that the journal can show which requests shared a
// connection and the state how many handshakes a client needed.
class TlsConnectionCounter {
public:
    // Counts every connection whose handshake completes on the context from now on. The counter must outlive
    // the context's connections.
    void attach(SSL_CTX* context);

    long handshakes() const { return handshakes_.load(); }

    // The number of the connection a request came over (1 for the server's first), 0 when not counted.
    static long connectionOf(const SSL* connection);

private:
    static void onInfo(const SSL* connection, int where, int ret);

    std::atomic<long> handshakes_{0};
};

}  // namespace qvx::sim
