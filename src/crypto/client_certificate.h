#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace qvx {

// The longest common name, in code points, that a certificate may carry (X.509's upper bound).
inline constexpr std::size_t kMaxCommonNameLength = 64;

// A certificate with which a client system authenticates itself over TLS, issued by a CA made
// for it alone. The CA signs this one certificate and is then forgotten: its key lives in memory
// only while the certificate is made. Both certificates are valid from the moment of making for
// `validity`, each with a serial number of its own drawn from 50,000,000 to 100,000,000.
// Every failure of the TLS library throws std::runtime_error.
class ClientCertificate {
public:
    // New RSA keys for the CA and the client; the CA's name is the Konnektor model's, the
    // client's common name is `name` (at most kMaxCommonNameLength code points of UTF-8).
    ClientCertificate(const std::string& name, std::chrono::seconds validity);
    ~ClientCertificate();
    ClientCertificate(const ClientCertificate&) = delete;
    ClientCertificate& operator=(const ClientCertificate&) = delete;

    // The client certificate as PEM text.
    std::string pem() const;

    // The DER bytes of a PKCS#12 bundle: the client's key and certificate, both labelled with the
    // name in lower case, and the CA certificate beside them, all under `passphrase`.
    std::string pkcs12(const std::string& passphrase) const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace qvx
