// Client-system certificates at the Konnektor: its own certificate, and the registration of a
// certificate with which a client system authenticates itself to the Konnektor.
#include <chrono>

#include "crypto/client_certificate.h"
#include "konnektor/QVX_Konnektor.h"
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

constexpr const char* kServerCertificateFile = "server_cert.pem";
constexpr const char* kClientCertificateFile = "client.crt";
constexpr std::string_view kPassphraseAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kPassphraseLength = 12;
constexpr std::chrono::seconds kValidity{157'680'000};  // five years of 365 days

}  // namespace

bool Konnektor::savePEMCertificate() {
    Step step("savePEMCertificate");
    const auto pem = fetchPeerCertificatePem(ADR_, PORT_);
    if (!pem) {
        printAndLog(red(" [X] Der Konnektor hat nicht mit einem Zertifikat geantwortet (F211)!"));
        return false;
    }
    writeFileAtomically(kServerCertificateFile, *pem);
    printAndLog(green("[√] .pem Zertifikat heruntergeladen"));
    return true;
}

std::string Konnektor::getRandomString() { return randomString(kPassphraseLength, kPassphraseAlphabet); }

bool Konnektor::deleteClientCertificateIfExists(const std::string& name) {
    Step step("deleteClientCertificateIfExists");
    const auto certificates = getData(endpoint::clientsystemCertificates, endpoint::jsonArraydata);
    bool exists = false;
    if (certificates.value.is_array()) {
        for (const auto& entry : certificates.value) {
            if (!entry.is_object()) continue;
            const auto id = entry.find(field::csId);
            if (id != entry.end() && id->is_string() && id->get_ref<const std::string&>() == name) exists = true;
        }
    }
    if (!exists) return true;
    printAndLog(yellow("Es existiert bereits ein Clientsystem-Zertifikat mit dem Namen '" + name +
                       "'! Soll dieses ersetzt werden (j/n)?"));
    if (!isYes(readLine("> "))) return false;
    (void)performData(endpoint::deleteClientsystemCertificate, Json{{field::csId, name}});  // a refusal has been reported
    return true;
}

std::optional<IssuedCertificate> Konnektor::generateClientCertificate(const std::string& name) {
    Step step("generateClientCertificate");
    if (!usableAsFileName(name)) {
        printAndLog(red("[X] Der Clientsystem-Name '" + printableName(name) + "' ist als Dateiname nicht zulässig!"));
        return std::nullopt;
    }
    if (codePointCount(name) > kMaxCommonNameLength) {
        printAndLog(red("[X] Der Clientsystem-Name '" + name + "' ist für ein Zertifikat zu lang (höchstens " +
                        std::to_string(kMaxCommonNameLength) + " Zeichen)!"));
        return std::nullopt;
    }
    if (!deleteClientCertificateIfExists(name)) return std::nullopt;

    const ClientCertificate certificate(name, kValidity);
    writeFileAtomically(kClientCertificateFile, certificate.pem());

    std::string passphrase = getRandomString();
    keepOutOfTrace(passphrase);  // shown on the console by the adapter, never recorded
    writeFileAtomically(utf8Path(name + ".p12"), certificate.pkcs12(passphrase), Readers::OwnerOnly);
    // A refusal has been reported; the adapter's next steps name the file to upload by hand.
    const bool uploaded = uploadFile(endpoint::clientsystemCert, kClientCertificateFile, {{field::csId, name}});
    return IssuedCertificate{std::move(passphrase), kClientCertificateFile, uploaded};
}

}  // namespace qvx
