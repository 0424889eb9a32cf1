#pragma once
#include <string>

#include "tls_identity.h"

namespace qvx::sim {

// What an SMC-B's encryption certificate says about the practice.
struct CardCertificateRequest {
    std::string holderName{};   // the subject's CN, UTF-8
    std::string iccsn{};        // the subject's serialNumber
    std::string telematikId{};  // registrationNumber of the Admission extension; letters, digits and '()+,-./:=? only
    std::string professionOid = "1.2.276.0.76.4.50";
    std::string professionItem = "Betriebsstätte Arzt";
    std::string expires{};  // "YYYY-MM-DD" as in the card list; empty: five years from now
};

// A card certificate issued by `issuer`, carrying the Admission extension (1.3.36.8.3.3) with one profession.
// Throws std::runtime_error when the TLS library refuses.
TlsIdentity makeCardCertificate(const CardCertificateRequest& request, const TlsIdentity& issuer);

}  // namespace qvx::sim
