// Trust-service status list, revocation list and the Federal Network Agency's trust list: downloaded
// from the public servers and uploaded into the Konnektor.
#include <chrono>
#include <optional>

#include "konnektor/endpoints.h"
#include "konnektor/required_data.h"
#include "konnektor/trust_lists.h"
#include "net/transfer_failure.h"
#include "platform/files.h"
#include "platform/progress.h"
#include "platform/settings.h"
#include "report/QVX_Logging.h"
#include "util/record_names.h"
#include "util/step_trail.h"

namespace qvx {
namespace {

constexpr std::chrono::seconds kScopeSwitchPause{5};

struct TrustFile {
    std::string url;
    const char* localName;
    const char* uploadEndpoint;
    std::string downloadFailed;  // {url} stands for the source URL
    const char* uploaded;
    const char* uploadFailed;
};

bool isDigitRun(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The Konnektor's TSL sequence number decides the type: above 10000 ECC, else RSA. Anything but a
// plain run of digits counts as 1.
bool isEccTsl(const Json& sequenceNumber) {
    std::string text;
    if (sequenceNumber.is_string()) text = sequenceNumber.get<std::string>();
    else if (sequenceNumber.is_number_integer() || sequenceNumber.is_number_unsigned()) text = sequenceNumber.dump();
    if (!isDigitRun(text)) return false;
    const auto first = text.find_first_not_of('0');
    if (first == std::string::npos) return false;
    const std::string digits = text.substr(first);
    return digits.size() > 5 || (digits.size() == 5 && digits > "10000");
}

std::vector<TrustFile> trustFiles(bool ecc, bool reference) {
    using settings::host;
    const std::string tsl = reference ? host("QUORVEX_HOST_TSL_REF", "download-ref.tsl.ti-dienste.de")
                                      : host("QUORVEX_HOST_TSL", "download.tsl.ti-dienste.de");
    const std::string tslPath =
        ecc ? (reference ? "/ECC/ECC-RSA_TSL-ref.xml" : "/ECC/ECC-RSA_TSL.xml") : (reference ? "/TSL-ref.xml" : "/TSL.xml");
    const std::string crl = reference ? host("QUORVEX_HOST_CRL_TESTREF", "download-testref.crl.ti-dienste.de")
                                      : host("QUORVEX_HOST_CRL", "download.crl.ti-dienste.de");
    const std::string bnetza = reference ? "https://" + host("QUORVEX_HOST_TSL_TESTREF", "download-testref.tsl.ti-dienste.de") +
                                               "/P-BNetzA/Pseudo-BNetzA-VL.xml"
                                         : "https://" + host("QUORVEX_HOST_BNETZA", "tl.bundesnetzagentur.de") + "/TL-DE.xml";
    return {
        {"https://" + tsl + tslPath, "TSL.xml", endpoint::tsl,
         " > [X] TSL.xml unter '{url}' konnte nicht heruntergeladen werden (F216)!", "[√] TSL-Datei wurde hochgeladen!",
         "[X] TSL-Datei konnte nicht hochgeladen werden (F214)!"},
        {"http://" + crl + "/crl/vpnk-ca1.crl", "vpnk-ca1.crl", endpoint::crl,
         " > [X] CRL-Datei unter '{url}' konnte nicht heruntergeladen werden (F215)!", "[√] CRL-Zertifikat wurde hochgeladen!",
         "[X] CRL-Zertifikat konnte nicht hochgeladen werden (F213)!"},
        {bnetza, "TL-DE.xml", endpoint::bnetzavl,
         " > [X] 'TL-DE.xml (BNetzA-VL) unter '{url}' konnte nicht heruntergeladen werden (F218)!",
         "[√] BNetzA-VL wurde hochgeladen!", "[X] BNetzA-VL konnte nicht hochgeladen werden (F219)!"},
    };
}

std::string withUrl(std::string message, const std::string& url) {
    const auto at = message.find("{url}");
    return message.replace(at, 5, url);
}

// The public servers are verified against the system's trust, or against the CA file named by
// CURL_CA_BUNDLE alone. Nothing when the server could not be reached at all (no name service, a
// proxy or firewall in the way, a proxy that asks for a login, a certificate not trusted): the
// file's own line names the reason.
std::optional<HttpResponse> download(const TrustFile& file) {
    HttpSession session(SessionOptions{.verifyPeer = true,
                                       .useProxy = true,
                                       .caFile = settings::environment("CURL_CA_BUNDLE").value_or(""),
                                       .server = ServerKind::Download});
    session.setProgressLabel(std::string("Lade ") + file.localName);
    try {
        return session.get(file.url);
    } catch (const TransportError& e) {
        printAndLog(red(withUrl(file.downloadFailed, file.url) + " Grund: " + transferFailureReason(e)));
        return std::nullopt;
    }
}

}  // namespace

TrustListSetup TrustListOperations::crlAndTsl(KonnektorInfo& info) {
    Step step("crlAndTsl");
    KonnektorSession& konnektor = access();
    // Both failures have been reported; the trust lists load all the same. ONLINE goes on again at
    // the end of the card-terminal step (addKTs).
    const bool scopeOff = settings().switchOnlineScopeOff(info);
    pauseWithCountdown(settings::scaledPause(kScopeSwitchPause));
    const bool clockSet = settings().setTime();

    // Without the sequence number the TSL type is unknown: the technician loads the files by hand.
    const auto infoservice = konnektor.retrieveData(endpoint::infoservice);
    const Json* status = answerWith(infoservice, endpoint::infoservice, {field::tslSequenznummer});
    if (!status) return {};
    printAndLog("");
    const bool ecc = isEccTsl(status->at(field::tslSequenznummer));
    printAndLog(ecc ? "Einrichtung für TSL-Typ 'ECC' ..." : "Einrichtung für TSL-Typ 'RSA' ...");
    if (konnektor.DEV_ENV()) printAndLog(" > Für Referenzumgebung");

    for (const auto& file : trustFiles(ecc, konnektor.DEV_ENV())) {
        Step fileStep(std::string("Download ") + file.localName);
        const auto answer = download(file);
        if (!answer) return {};
        if (answer->status >= 400) {
            printAndLog(red(withUrl(file.downloadFailed, file.url) + failureReason(*answer)));
            return {};
        }
        writeFileAtomically(file.localName, answer->body);
        if (!konnektor.uploadFile(file.uploadEndpoint, file.localName)) {
            printAndLog(red(file.uploadFailed));
            return {};  // the file stays for the technician
        }
        printAndLog(green(file.uploaded));
        deleteFileIfExists(file.localName);
    }
    printAndLog("");
    return {.filesLoaded = true, .complete = scopeOff && clockSet};
}

}  // namespace qvx
