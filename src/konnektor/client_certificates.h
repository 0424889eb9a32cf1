#pragma once
#include <optional>
#include <string>

#include "konnektor/session.h"

namespace qvx {

// The Konnektor's own certificate as it is handed to the practice software, and the client-system
// certificate that is uploaded to the Konnektor (its bundle is "{name}.p12").
inline constexpr const char* kServerCertificateFile = "server_cert.pem";
inline constexpr const char* kClientCertificateFile = "client.crt";

// A client-system certificate made and handed to the Konnektor.
struct IssuedCertificate {
    std::string passphrase;  // of the bundle "{name}.p12"
    std::string file;        // the certificate itself, uploaded to the Konnektor
    bool uploaded = false;   // the Konnektor took the upload
};

// How the making of a client-system certificate ended.
struct CertificateIssue {
    std::optional<IssuedCertificate> certificate;  // made, and offered to the Konnektor
    bool declined = false;                         // the technician kept the existing certificate of that name
    // Nothing stood in the way: a certificate was made, or the technician chose to keep the one there.
    bool made() const { return certificate.has_value() || declined; }
};

// Client-system certificates: the Konnektor's own certificate, and the registration of a
// certificate with which a client system authenticates itself to the Konnektor.
class ClientCertificateOperations {
public:
    // The certificate the Konnektor presents, saved as kServerCertificateFile; false when it
    // presented none (reported, F211).
    [[nodiscard]] bool savePEMCertificate();
    static std::string getRandomString();
    // False when the technician declined to replace the existing certificate of that name.
    [[nodiscard]] bool deleteClientCertificateIfExists(const std::string& name);
    // Makes the certificate, its PKCS#12 bundle "{name}.p12" and uploads the certificate: the
    // passphrase and whether the Konnektor took it. Nothing made when the technician declined to
    // replace an existing certificate, or when the name is unusable (reported).
    [[nodiscard]] CertificateIssue generateClientCertificate(const std::string& name);
    // Whether the Konnektor lists a client-system certificate of this CS_ID, read afresh.
    bool showsClientCertificate(const std::string& name);

protected:
    ClientCertificateOperations() = default;
    ~ClientCertificateOperations() = default;
    ClientCertificateOperations(const ClientCertificateOperations&) = delete;
    ClientCertificateOperations& operator=(const ClientCertificateOperations&) = delete;

private:
    virtual KonnektorSession& access() = 0;
};

}  // namespace qvx
