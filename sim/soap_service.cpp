/*
 * Serves ReadCardCertificate for the simulated cards from SOAP answers built once at start-up. The
 * constructor makes one test CA, then, for each card row with a CARDHANDLE that is an SMC-B or has
 * a telematik_id setting, issues a card certificate, wraps it with dataInfo and stores the whole
 * envelope from response under the handle. The route registered by addRoutes only looks the
 * request's CardHandle up in that map, so answers cannot change at run time. soapFault builds
 * error answers with a gematik error detail, and xmlEscape, xmlUnescape and elementText cover the
 * little XML that is read and written.
 */
#include "soap_service.h"

#include "action_support.h"
#include "card_certificates.h"
#include "encoding.h"
#include "http_frontend.h"
#include "scenario.h"

#include <openssl/bn.h>

#include <regex>

namespace qvx::sim {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
constexpr const char* kEnvelopeClose = "</soap:Body></soap:Envelope>";
constexpr const char* kCommonNs = "http://ws.gematik.de/conn/CertificateServiceCommon/v2.0";
constexpr const char* kContentType = "text/xml;charset=UTF-8";

// Escapes the four characters that could end text or a double-quoted attribute value; apostrophes
// pass through, as every attribute written here uses double quotes.
std::string xmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Encodes one code point as UTF-8 by its range; e.g. 0xE9 gives 0xC0|(0xE9>>6)=0xC3 and
// 0x80|(0xE9&0x3F)=0xA9.
void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string xmlUnescape(const std::string& text) {
    // Only the five predefined entities and numeric references are replaced; the digit limits keep
    // std::stoul within range, and any other ampersand text is copied unchanged.
    static const std::regex entity("&(amp|lt|gt|quot|apos|#[0-9]{1,7}|#x[0-9A-Fa-f]{1,6});");
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), entity), end; it != end; ++it) {
        // Copies the plain text between the previous match and this one before the decoded
        // character is appended.
        out.append(last, (*it)[0].first);
        last = (*it)[0].second;
        const std::string name = (*it)[1].str();
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name[1] == 'x') appendUtf8(out, std::stoul(name.substr(2), nullptr, 16));
        else appendUtf8(out, std::stoul(name.substr(1)));
    }
    // Appends the text after the last entity, or all of the text when there was none.
    out.append(last, text.cend());
    return out;
}

// Renders the serial in decimal through a BIGNUM, so serials longer than a machine word stay
// whole; yields "0" when a conversion fails.
std::string serialText(X509* cert) {
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    char* dec = bn ? BN_bn2dec(bn) : nullptr;
    std::string text = dec ? dec : "0";
    OPENSSL_free(dec);
    BN_free(bn);
    return text;
}

// prefixed chooses between a CERTCMN-prefixed X509Certificate and an unprefixed one declaring the
// same namespace as default: equal as XML, different as text.
std::string dataInfo(const char* certRef, X509* cert, bool prefixed) {
    const std::string base64 = base64Encode(derOf(cert));
    const std::string certificate =
        prefixed ? "<CERTCMN:X509Certificate>" + base64 + "</CERTCMN:X509Certificate>"
                 : "<X509Certificate xmlns=\"" + std::string(kCommonNs) + "\">" + base64 + "</X509Certificate>";
    // certRef goes in unescaped, so it must be plain text such as "C.ENC"; issuer and subject
    // names are escaped because they can carry XML specials.
    return std::string("<CERTCMN:X509DataInfo><CERTCMN:CertRef>") + certRef +
           "</CERTCMN:CertRef><CERTCMN:X509Data><CERTCMN:X509IssuerSerial><CERTCMN:X509IssuerName>" +
           xmlEscape(nameText(X509_get_issuer_name(cert))) + "</CERTCMN:X509IssuerName><CERTCMN:X509SerialNumber>" +
           serialText(cert) + "</CERTCMN:X509SerialNumber></CERTCMN:X509IssuerSerial><CERTCMN:X509SubjectName>" +
           xmlEscape(nameText(X509_get_subject_name(cert))) + "</CERTCMN:X509SubjectName>" + certificate +
           "</CERTCMN:X509Data></CERTCMN:X509DataInfo>";
}

// dataInfos is inserted as it is and may hold several X509DataInfo elements; the status is always
// OK.
std::string response(const std::string& dataInfos) {
    return std::string(kEnvelopeOpen) +
           "<CERT:ReadCardCertificateResponse xmlns:CERT=\"http://ws.gematik.de/conn/CertificateService/v6.0\" "
           "xmlns:CONN=\"http://ws.gematik.de/conn/ConnectorCommon/v5.0\" xmlns:CERTCMN=\"" +
           kCommonNs + "\"><CONN:Status><CONN:Result>OK</CONN:Result></CONN:Status><CERTCMN:X509DataInfoList>" + dataInfos +
           "</CERTCMN:X509DataInfoList></CERT:ReadCardCertificateResponse>" + kEnvelopeClose;
}

// Always status 500 with soap:Server as faultcode; the same text fills faultstring and ErrorText,
// and each fault gets a fresh MessageID and timestamp.
Reply soapFault(const std::string& code, const std::string& text) {
    Reply reply;
    reply.status = 500;
    reply.contentType = kContentType;
    reply.body = std::string(kEnvelopeOpen) + "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" + xmlEscape(text) +
                 "</faultstring><detail><GERROR:Error xmlns:GERROR=\"http://ws.gematik.de/tel/error/v2.0\">"
                 "<GERROR:MessageID>" +
                 randomHex(16, false) + "</GERROR:MessageID><GERROR:Timestamp>" + utcNow("%Y-%m-%dT%H:%M:%SZ") +
                 "</GERROR:Timestamp>"
                 "<GERROR:Trace><GERROR:EventID/><GERROR:Instance/>"
                 "<GERROR:LogReference/><GERROR:CompType>KON</GERROR:CompType><GERROR:Code>" +
                 code +
                 "</GERROR:Code><GERROR:Severity>Error</GERROR:Severity><GERROR:ErrorType>Technical</GERROR:ErrorType>"
                 "<GERROR:ErrorText>" +
                 xmlEscape(text) +
                 "</GERROR:ErrorText></GERROR:Trace></GERROR:Error></detail>"
                 "</soap:Fault>" +
                 kEnvelopeClose;
    return reply;
}

// Whether the card gets a certificate: every SMC-B, and any card the scenario gives a Telematik-ID.
bool hasCertificate(const json& card, const json* settings) {
    return textOf(card, "TYPE") == "SMC-B" || (settings && settings->contains("telematik_id"));
}

}  // namespace

// Matches an optional prefix, the exact local name, then nothing or whitespace-led attributes
// before '>', so <CONN:CardHandle a="1"> matches but <CardHandleX> and <CardHandle/> do not. Only
// text up to the next '<' is captured. localName goes into the pattern unescaped, so it must hold
// no regex metacharacters.
std::string elementText(const std::string& xml, const std::string& localName) {
    const std::regex element("<(?:[A-Za-z_][\\w.-]*:)?" + localName + R"((?:\s[^>]*)?>([^<]*)<)");
    std::smatch m;
    if (!std::regex_search(xml, m, element)) return "";
    return xmlUnescape(m[1].str());
}

SoapCertificateService::SoapCertificateService(const Scenario& scenario) {
    // One CA per service instance signs all card certificates, including the foreign one.
    const TlsIdentity ca = makeCertificateAuthority("SIM.SMCB-CA1 TEST-ONLY");
    // Without a "cards" endpoint with rows no answers are made, and every request gets fault 4101.
    const auto& cards = scenario.endpoints.contains("cards") && scenario.endpoints["cards"].contains("rows")
                            ? scenario.endpoints["cards"]["rows"]
                            : json::array();
    for (const auto& card : cards) {
        const std::string handle = textOf(card, "CARDHANDLE");
        const auto it = scenario.cardSettings.find(handle);
        const json* settings = it == scenario.cardSettings.end() ? nullptr : &it->second;
        // Cards without a handle are skipped, since requests can name cards only by handle.
        if (handle.empty() || !hasCertificate(card, settings)) continue;

        CardCertificateRequest request;
        request.holderName = textOf(card, "CARDHOLDERNAME");
        request.iccsn = textOf(card, "ICCSN");
        request.expires = textOf(card, "CERTEXPIRATIONDATE");
        // Without a telematik_id setting the ID is derived from the ICCSN: ICCSN X gives
        // "1-SIM-X".
        request.telematikId = settings && settings->contains("telematik_id") ? (*settings)["telematik_id"].get<std::string>()
                                                                             : "1-SIM-" + request.iccsn;
        // The "soap" setting picks a variant: "other_profession" changes the profession OID and
        // item, "no_prefix" writes the certificate unprefixed, "two_certificates" appends a
        // foreign one; any other value, like none, gives the normal answer.
        const std::string variant = settings ? settings->value("soap", "normal") : "normal";
        if (variant == "other_profession") {
            request.professionOid = "1.2.276.0.76.4.30";
            request.professionItem = "Ärztin/Arzt";
        }
        const TlsIdentity own = makeCardCertificate(request, ca);
        std::string infos = dataInfo("C.ENC", own.certificate.get(), variant != "no_prefix");
        if (variant == "two_certificates") {
            // A second certificate that is not the card's: whoever takes it reads a foreign Telematik-ID.
            const TlsIdentity foreign = makeCardCertificate(
                {.holderName = "Fremdpraxis Dr. Zweit", .iccsn = "80276883110000999999", .telematikId = "9-SIM-FREMD-01"}, ca);
            infos += dataInfo("C.ENC", foreign.certificate.get(), true);
        }
        // A later row with the same handle overwrites the earlier answer.
        responses_[handle] = response(infos);
    }
}

void SoapCertificateService::addRoutes(Frontend& frontend) const {
    frontend.add({"POST", std::regex("/service/certificateservice"),
                  [](const Exchange&) { return std::string("soap/certificateservice"); },
                  [this](const Exchange& ex) {
                      // A missing or empty SOAPAction is accepted; a present one must contain
                      // #ReadCardCertificate, otherwise the request gets fault 4000.
                      const std::string action = ex.header("SOAPAction").value_or("");
                      if (!action.empty() && action.find("#ReadCardCertificate") == std::string::npos) {
                          return soapFault("4000", "Die Operation wird nicht unterstützt.");
                      }
                      // The first CardHandle element anywhere in the body is used; an unknown or
                      // empty handle gets fault 4101 naming it.
                      const std::string handle = elementText(ex.body, "CardHandle");
                      const auto it = responses_.find(handle);
                      if (it == responses_.end()) return soapFault("4101", "Kartenhandle ungültig: " + handle);
                      Reply reply;
                      reply.contentType = kContentType;
                      reply.body = it->second;
                      return reply;
                  }});
}

}  // namespace qvx::sim
