#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qvx {

// Reads the Telematik-ID of an inserted SMC-B from its encryption certificate, through the
// Konnektor's SOAP certificate service. Nothing when the service refuses, sends no certificate,
// or the certificate names no Telematik-ID; an empty text is a valid result.
std::optional<std::string> getTelematikIdByHandle(const std::string& handle, const std::string& konnektorIp,
                                                  const std::string& mandantId, const std::string& clientSystemId,
                                                  const std::string& workplaceId);

// The first certificate of a ReadCardCertificate answer, framed as PEM: the text after the first
// ":X509Certificate>" up to the next "</". Nothing when either mark is missing.
std::optional<std::string> firstCertificatePem(std::string_view answer);

// The Telematik-ID in the first certificate of a ReadCardCertificate answer (see above). Only
// that certificate counts, whatever others follow.
std::optional<std::string> telematikIdFromAnswer(std::string_view answer);

}  // namespace qvx
