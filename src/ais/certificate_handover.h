#pragma once
#include <optional>
#include <string>

namespace qvx {

// The client-system certificate made in this run, as the set-up hands it to the practice software.
struct CertificateHandover {
    std::string passphrase;                  // of the bundle "{name}.p12"
    std::optional<std::string> refusedFile;  // the certificate's file, when the Konnektor did not take it
};

// What the set-up hands to the practice software: where the Konnektor's server certificate was
// saved (the file may be missing when the Konnektor presented none), and the client-system
// certificate made in this run, if any.
struct AisHandover {
    std::string serverCertificateFile;
    std::optional<CertificateHandover> clientCertificate;
};

// The last of the adapter's next steps when the Konnektor refused the certificate: the technician
// uploads the file by hand. Nothing otherwise.
void reportRefusedCertificate(const CertificateHandover& certificate);

}  // namespace qvx
