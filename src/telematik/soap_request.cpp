/*
 * Builds the ReadCardCertificate SOAP envelope as text. Each value the caller gives passes through
 * escapeXml, so it can only land as element content. The namespaces and the single CertRef C.ENC
 * are fixed.
 */
#include "telematik/soap_request.h"

namespace qvx {

// Works byte by byte, so multi-byte UTF-8 passes unchanged. Reserving the input size is only a
// lower bound once references are added.
std::string escapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // Every other byte, control characters included, is copied as it is.
            default: out += c;
        }
    }
    return out;
}

std::string readCardCertificateRequest(std::string_view handle, std::string_view mandantId, std::string_view clientSystemId,
                                       std::string_view workplaceId) {
    // For example, a handle "a&b" ends up as <v5:CardHandle>a&amp;b</v5:CardHandle>.
    return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:v6=\"http://ws.gematik.de/conn/CertificateService/v6.0\""
           " xmlns:v5=\"http://ws.gematik.de/conn/ConnectorCommon/v5.0\""
           " xmlns:v2=\"http://ws.gematik.de/conn/ConnectorContext/v2.0\">\n"
           "  <soapenv:Header/>\n"
           "  <soapenv:Body>\n"
           "    <v6:ReadCardCertificate>\n"
           "      <v5:CardHandle>" +
           escapeXml(handle) +
           "</v5:CardHandle>\n"
           "      <v2:Context>\n"
           "        <v5:MandantId>" +
           escapeXml(mandantId) +
           "</v5:MandantId>\n"
           "        <v5:ClientSystemId>" +
           escapeXml(clientSystemId) +
           "</v5:ClientSystemId>\n"
           "        <v5:WorkplaceId>" +
           escapeXml(workplaceId) +
           "</v5:WorkplaceId>\n"
           "      </v2:Context>\n"
           "      <v6:CertRefList>\n"
           "        <v6:CertRef>C.ENC</v6:CertRef>\n"
           "      </v6:CertRefList>\n"
           "    </v6:ReadCardCertificate>\n"
           "  </soapenv:Body>\n"
           "</soapenv:Envelope>\n";
}

}  // namespace qvx
