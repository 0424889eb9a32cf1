#include "tls_connections.h"

#include <cstdint>
#include <stdexcept>

namespace qvx::sim {
namespace {

int connectionIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int counterIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

}  // namespace

void TlsConnectionCounter::attach(SSL_CTX* context) {
    if (connectionIndex() < 0 || counterIndex() < 0 || SSL_CTX_set_ex_data(context, counterIndex(), this) != 1)
        throw std::runtime_error("cannot count the TLS connections");
    SSL_CTX_set_info_callback(context, &TlsConnectionCounter::onInfo);
}

long TlsConnectionCounter::connectionOf(const SSL* connection) {
    if (!connection) return 0;
    return static_cast<long>(reinterpret_cast<std::intptr_t>(SSL_get_ex_data(connection, connectionIndex())));
}

void TlsConnectionCounter::onInfo(const SSL* connection, int where, int) {
    // TLS 1.3 reports a finished handshake again for messages after it (session tickets); a connection is
    // numbered once.
    if ((where & SSL_CB_HANDSHAKE_DONE) == 0 || connectionOf(connection) != 0) return;
    auto* self = static_cast<TlsConnectionCounter*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(connection), counterIndex()));
    if (!self) return;
    const long number = ++self->handshakes_;
    // The library hands the callback a const connection; the number is our own annotation on it.
    SSL_set_ex_data(const_cast<SSL*>(connection), connectionIndex(), reinterpret_cast<void*>(std::intptr_t{number}));
}

}  // namespace qvx::sim
