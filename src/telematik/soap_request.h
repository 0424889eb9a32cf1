#pragma once
#include <string>
#include <string_view>

namespace qvx {

// &, <, >, " and ' as character references, so any text is safe as element content.
std::string escapeXml(std::string_view text);

// The SOAP 1.1 envelope asking the certificate service for the encryption certificate (C.ENC)
// of the card behind `handle`, in the context of the given Mandant, client system and workplace.
std::string readCardCertificateRequest(std::string_view handle, std::string_view mandantId, std::string_view clientSystemId,
                                       std::string_view workplaceId);

}  // namespace qvx
