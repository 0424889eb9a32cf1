#pragma once
#include <openssl/x509.h>

#include <optional>
#include <string>

namespace qvx {

// The profession "Betriebsstätte Arzt", whose registration number is the practice's Telematik-ID.
inline constexpr const char* kPraxisArztProfessionOid = "1.2.276.0.76.4.50";

// The registration number of the first profession entry in the certificate's Admission extension
// that lists `professionOid`; an entry without a number gives the empty text. Nothing when the
// certificate has no (readable) Admission extension or no entry for that profession.
std::optional<std::string> registrationNumber(const X509* certificate, const char* professionOid);

// The Telematik-ID of a certificate given as PEM text; nothing when the text is no certificate.
std::optional<std::string> telematikIdOfPem(const std::string& pem);

}  // namespace qvx
