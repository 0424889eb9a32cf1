#pragma once
#include <optional>
#include <string>

namespace qvx {

// Reads the Telematik-ID of an inserted SMC-B from its encryption certificate, through the
// Konnektor's SOAP certificate service. Nothing when the service refuses, sends no certificate,
// or the certificate names no Telematik-ID; an empty text is a valid result.
std::optional<std::string> getTelematikIdByHandle(const std::string& handle, const std::string& konnektorIp,
                                                  const std::string& mandantId, const std::string& clientSystemId,
                                                  const std::string& workplaceId);

}  // namespace qvx
