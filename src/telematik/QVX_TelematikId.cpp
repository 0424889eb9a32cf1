#include "telematik/QVX_TelematikId.h"

#include <chrono>

#include "net/http_session.h"
#include "platform/settings.h"
#include "report/QVX_Logging.h"
#include "telematik/admission.h"
#include "telematik/soap_request.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace qvx {
namespace {

constexpr std::string_view kCertificateMark = ":X509Certificate>";

// A card that does not answer keeps the Konnektor waiting; half a minute is ample for a card
// that does.
constexpr std::chrono::seconds kTimeLimit{30};

}  // namespace

std::optional<std::string> firstCertificatePem(std::string_view answer) {
    const auto mark = answer.find(kCertificateMark);
    if (mark == std::string_view::npos) return std::nullopt;
    const auto begin = mark + kCertificateMark.size();
    const auto end = answer.find("</", begin);
    if (end == std::string_view::npos) return std::nullopt;
    return "-----BEGIN CERTIFICATE-----\n" + std::string(answer.substr(begin, end - begin)) + "\n-----END CERTIFICATE-----\n";
}

std::optional<std::string> telematikIdFromAnswer(std::string_view answer) {
    const auto pem = firstCertificatePem(answer);
    if (!pem) return std::nullopt;
    return telematikIdOfPem(*pem);
}

std::optional<std::string> getTelematikIdByHandle(const std::string& handle, const std::string& konnektorIp,
                                                  const std::string& mandantId, const std::string& clientSystemId,
                                                  const std::string& workplaceId) {
    const std::string url = "https://" + konnektorIp + ":" + settings::soapPort() + "/service/certificateservice";
    const HeaderList headers = {
        {"SOAPAction", "http://ws.gematik.de/conn/CertificateService/v6.0#ReadCardCertificate"},
        {"content-type", "text/xml;charset=UTF-8"},
    };
    // A request of its own: the certificate service knows nothing of the administration's login.
    // The Konnektor stands in the practice's own network, so no proxy stands between, as for the
    // administration.
    HttpSession session(
        SessionOptions{.verifyPeer = false, .useProxy = false, .caFile = {}, .server = ServerKind::CertificateService});
    HttpResponse answer;
    try {
        answer = session.post(url, readCardCertificateRequest(handle, mandantId, clientSystemId, workplaceId), headers,
                              TransferLimits{kTimeLimit}, {"Expect"});
    } catch (const TransportError&) {
        return std::nullopt;  // the caller reports the failure
    }
    if (answer.status >= 400 && answer.status <= 599) {
        printConsoleOnly("Fehler bei der Anfrage");
        return std::nullopt;
    }
    if (!isValidUtf8(answer.body)) return std::nullopt;
    if (!contains(answer.body, kCertificateMark)) {
        printConsoleOnly("Zertifikat kann nicht abgerufen werden");
        return std::nullopt;
    }
    return telematikIdFromAnswer(answer.body);
}

}  // namespace qvx
