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

// A throw-away certificate with its key, made in memory at start-up so no key material ever lands on disk.
struct TlsIdentity {
    std::unique_ptr<X509, X509Free> certificate;
    std::unique_ptr<EVP_PKEY, PkeyFree> key;
};

// A server certificate: CN "konnektor-sim", subjectAltName for the listening address and localhost, valid for a
// year. Self-signed without an issuer; the Konnektor's own administration is, so clients cannot verify it.
// Throws std::runtime_error when the TLS library refuses.
TlsIdentity makeTlsIdentity(const std::string& listenAddress, const TlsIdentity* issuer = nullptr);

// A self-signed CA that issues certificates a test can verify against once it trusts this one.
TlsIdentity makeCertificateAuthority(const std::string& commonName);

// Building blocks for other certificates made here.
// A fresh, empty X.509 v3 certificate with a random positive serial number and the key's public half.
std::unique_ptr<X509, X509Free> newCertificate(EVP_PKEY* key);
// An extension in OpenSSL's configuration syntax ("critical,CA:FALSE"), made in the issuer's context.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value);
// Signs with SHA-256; throws when the TLS library refuses.
void signCertificate(X509* cert, EVP_PKEY* issuerKey);

std::string pemOf(X509* cert);
std::string derOf(X509* cert);
// "CN=...,O=...,C=DE" with non-ASCII characters as UTF-8, as the administration shows names.
std::string nameText(const X509_NAME* name);

}  // namespace qvx::sim
