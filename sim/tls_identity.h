#pragma once
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace qvx::sim {

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};

// A throw-away self-signed server certificate, made in memory at start-up so no key material ever lands on disk.
struct TlsIdentity {
    std::unique_ptr<X509, X509Free> certificate;
    std::unique_ptr<EVP_PKEY, PkeyFree> key;
};

// CN "konnektor-sim", subjectAltName for the listening address and localhost, valid for a year.
// Throws std::runtime_error when the TLS library refuses.
TlsIdentity makeTlsIdentity(const std::string& listenAddress);

}  // namespace qvx::sim
