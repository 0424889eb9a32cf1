// Client-system certificates at the Konnektor: its own certificate, and the registration of a
// certificate with which a client system authenticates itself to the Konnektor.
#include <algorithm>
#include <chrono>

#include "crypto/client_certificate.h"
#include "konnektor/client_certificates.h"
#include "konnektor/endpoints.h"
#include "net/tls_peer.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/wide_text.h"
#include "report/QVX_Logging.h"
#include "trace/secret_values.h"
#include "util/file_names.h"
#include "util/random.h"
#include "util/record_names.h"
#include "util/step_trail.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace qvx {
namespace {

constexpr std::string_view kPassphraseAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kPassphraseLength = 12;
constexpr std::chrono::seconds kValidity{157'680'000};  // five years of 365 days

}  // namespace

bool ClientCertificateOperations::savePEMCertificate() {
    Step step("savePEMCertificate");
    const auto pem = fetchPeerCertificatePem(access().ADR(), access().PORT());
    if (!pem) {
        printAndLog(red(" [X] Der Konnektor hat nicht mit einem Zertifikat geantwortet (F211)!"));
        return false;
    }
    writeFileAtomically(kServerCertificateFile, *pem);
    printAndLog(green("[√] .pem Zertifikat heruntergeladen"));
    return true;
}

std::string ClientCertificateOperations::getRandomString() { return randomString(kPassphraseLength, kPassphraseAlphabet); }

namespace {

bool listsCertificate(const EndpointRead& certificates, const std::string& name) {
    if (!certificates.value.is_array()) return false;
    return std::any_of(certificates.value.begin(), certificates.value.end(), [&](const Json& entry) {
        if (!entry.is_object()) return false;
        const auto id = entry.find(field::csId);
        return id != entry.end() && id->is_string() && id->get_ref<const std::string&>() == name;
    });
}

}  // namespace

bool ClientCertificateOperations::showsClientCertificate(const std::string& name) {
    return listsCertificate(access().getData(endpoint::clientsystemCertificates, endpoint::jsonArraydata), name);
}

bool ClientCertificateOperations::deleteClientCertificateIfExists(const std::string& name) {
    Step step("deleteClientCertificateIfExists");
    KonnektorSession& konnektor = access();
    const bool exists = listsCertificate(konnektor.getData(endpoint::clientsystemCertificates, endpoint::jsonArraydata), name);
    if (!exists) return true;
    printAndLog(yellow("Es existiert bereits ein Clientsystem-Zertifikat mit dem Namen '" + name +
                       "'! Soll dieses ersetzt werden (j/n)?"));
    if (!isYes(readLine("> "))) return false;
    // A refusal has been reported; the upload that follows shows whether the Konnektor takes the
    // new certificate all the same.
    (void)konnektor.performData(endpoint::deleteClientsystemCertificate, Json{{field::csId, name}});
    return true;
}

CertificateIssue ClientCertificateOperations::generateClientCertificate(const std::string& name) {
    Step step("generateClientCertificate");
    if (!usableAsFileName(name)) {
        printAndLog(red("[X] Der Clientsystem-Name '" + printableName(name) + "' ist als Dateiname nicht zulässig!"));
        return {};
    }
    if (codePointCount(name) > kMaxCommonNameLength) {
        printAndLog(red("[X] Der Clientsystem-Name '" + name + "' ist für ein Zertifikat zu lang (höchstens " +
                        std::to_string(kMaxCommonNameLength) + " Zeichen)!"));
        return {};
    }
    if (!deleteClientCertificateIfExists(name)) return {.certificate = std::nullopt, .declined = true};

    const ClientCertificate certificate(name, kValidity);
    writeFileAtomically(kClientCertificateFile, certificate.pem());

    std::string passphrase = getRandomString();
    keepOutOfTrace(passphrase);  // shown on the console by the adapter, never recorded
    // The practice software reads the bundle under an account of its own; the passphrase guards it.
    writeFileAtomically(utf8Path(name + ".p12"), certificate.pkcs12(passphrase), Readers::PracticeSoftware);
    // A refusal has been reported; the adapter's next steps name the file to upload by hand.
    const bool uploaded = access().uploadFile(endpoint::clientsystemCert, kClientCertificateFile, {{field::csId, name}});
    return {.certificate = IssuedCertificate{std::move(passphrase), kClientCertificateFile, uploaded}, .declined = false};
}

}  // namespace qvx
