#include "ais/QVX_AIS_VESTRION.h"

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "report/QVX_Logging.h"
#include "util/base64.h"
#include "util/file_names.h"
#include "util/json_text.h"
#include "util/snapshot_text.h"
#include "util/utf8.h"

namespace qvx {
namespace {

constexpr const char* kInfoFile = "aisinfo.json";
constexpr const char* kErrorLog = "errorlog.txt";
constexpr const char* kKonnektor = "konnektor";

bool isEmptyOrFalse(const Json& v) {
    return v.is_null() || v == false || ((v.is_object() || v.is_array()) && v.empty()) ||
           (v.is_string() && v.get_ref<const std::string&>().empty());
}

// The value at a path of members, or null when one is missing.
Json valueAt(const Json& v, std::initializer_list<const char*> path) {
    const Json* current = &v;
    for (const char* key : path) {
        current = findMember(*current, key);
        if (!current) return Json();
    }
    return *current;
}

// The address goes into the tool's command line: a blank or a quote would change the arguments
// the tool receives, a control character has no business there either.
bool usableInCommand(std::string_view address) {
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '"') return false;
    }
    return true;
}

// The client ID names the bundle file the tool is to read: the rule for the bundle that was
// written, and no quote, which would end the quoted path on the command line.
bool usableAsBundleName(std::string_view name) { return usableAsFileName(name) && name.find('"') == std::string_view::npos; }

// The tool leaves its complaints in a file even when it reports success.
// True when the tool left no error log.
bool reportErrorLog(const std::string& operation) {
    if (!fileExists(kErrorLog)) return true;
    printAndLog(red("[X] Error " + operation + ": " + decodeUtf8Replacing(readWholeFile(kErrorLog))));
    deleteFileIfExists(kErrorLog);
    return false;
}

void showNextSteps(const std::string& konnektorIp, const CertificateHandover& certificate) {
    printAndLog({"\n-----", yellow("Nächste Schritte"), "-----"});
    printAndLog("Konnektor wird in VESTRION eingerichtet.\nGeben Sie im kommenden Fenster das Kennwort ein:");
    printAndLog(" > IP-Adresse: " + konnektorIp);
    printAndLog({" > Zertifikat-Kennwort:"}, " ");
    printConsoleOnly(certificate.passphrase);
    printAndLog(yellow("Bewahren Sie dieses Kennwort an einem sicheren Ort auf!"));
    reportRefusedCertificate(certificate);
    printAndLog("----------------------------\n");
}

// The product's name for the Konnektor as the tool takes it: a text in ASCII; nothing otherwise.
std::optional<std::string> usableKonnektorId(const Json& konnektor) {
    const Json* id = findMember(konnektor, "id");
    if (!id || !id->is_string()) return std::nullopt;
    const std::string& text = id->get_ref<const std::string&>();
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    return text;
}

}  // namespace

bool VESTRION::checkEnvironment() { return fileExists(tool); }

VESTRION::VESTRION() : install_path(settings::environment("VESTRIONDIR").value_or("")) {
    if (!checkEnvironment()) throw std::runtime_error(red("[X] Kein VESTRION Installation konnte gefunden werden!"));
}

AisInfo VESTRION::gatherInformation(const std::string& konnektorIp, const KonnektorInfo&) {
    AisInfo aisInfo = Json::object();
    aisInfo["install_path"] = install_path;
    aisInfo[aisinfostructName] = Json::array();
    const bool succeeded =
        usableInCommand(konnektorIp) &&
        runProgramDiscardingOutput({tool, "swrp", "quorvex", "getinfo", "ip=" + konnektorIp, std::string("dest=") + kInfoFile,
                                    std::string("errorlog=") + kErrorLog}) == 0;
    if (!succeeded) {
        printAndLog(red("[X] Kein Zugriff auf die Konnektor-relevanten Information der VESTRION möglich!"));
        return aisInfo;
    }
    printConsoleOnly("");
    if (!fileExists(kInfoFile)) {
        printAndLog(
            red("Die VESTRION Info Datei aisinfo.json existiert nicht! Die VESTRION Operation ist "
                "fehlgeschlagen! Versuchen Sie die Operation zu wiederholen."));
        return Json(false);
    }
    // What the tool reported has been shown; its information is read all the same.
    (void)reportErrorLog("gatherInformation");
    try {
        aisInfo[aisinfostructName] = parseJson(readWholeFile(kInfoFile));
    } catch (const Json::parse_error&) {
        // What the tool wrote is kept for a look; the capture goes on without the product's part.
        printAndLog(red("[X] Kein Zugriff auf die Konnektor-relevanten Information der VESTRION möglich!"));
        return aisInfo;
    }
    deleteFileIfExists(kInfoFile);
    return aisInfo;
}

std::optional<std::string> VESTRION::getClientCertificateName() {
    if (!clientID.empty()) return clientID;
    if (!fileExists(bkpDateiName)) {
        printAndLog(red(std::string("[X] Die Datei '") + bkpDateiName + "' existiert nicht!"));
        printAndLog(red("[X] Sie muss im gleichen Verzeichnis wie dieses Skript liegen."));
        return std::nullopt;
    }
    const Json snapshot = parseSnapshotText(readWholeFile(bkpDateiName), bkpDateiName);
    const Json* ais = findMember(snapshot, aisStructName);
    // After a failed tool run in phase 1 the product's part is an empty list, without a client ID.
    const Json* id = ais ? findMember(memberOrFalse(*ais, aisinfostructName), aisClientID) : nullptr;
    if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()) {
        printAndLog(red("[X] Kein VESTRION Information in Konnektor Datei gefunden!"));
        return std::nullopt;
    }
    clientID = id->get<std::string>();
    return clientID;
}

Json VESTRION::check() {
    Json results = Json::object();
    results["KIM-Konfiguration"] = "Nicht Geprüft";
    return results;
}

// Without what phase 1 gathered of the practice software there is nothing to point at the new
// Konnektor.
bool VESTRION::configureAIS(const std::string& konnektorIp, KonnektorInfo& info, const AisHandover& handover) {
    const std::optional<CertificateHandover>& certificate = handover.clientCertificate;
    const Json* aisInfo = findMember(info, aisStructName);
    if (!aisInfo || isEmptyOrFalse(*aisInfo)) return true;
    if (!certificate) {
        printAndLog(
            red("[X] Zertifikat Kennwort Datei nicht gefunden! Daten können in VESTRION nicht aktualisiert "
                "werden!"));
        return false;
    }
    const Json* egk = findMember(*aisInfo, aisinfostructName);
    if (!egk || isEmptyOrFalse(*egk)) return true;
    const Json* konnektor = findMember(*egk, kKonnektor);
    if (!konnektor || isEmptyOrFalse(*konnektor)) return true;
    const auto konnektorId = usableKonnektorId(*konnektor);
    if (!konnektorId) {
        printAndLog(red("[X] Konnektor Daten können in VESTRION nicht aktualisiert werden!"));
        return false;
    }
    const std::string konnektorB64 = toBase64(*konnektorId);
    if (!usableAsBundleName(clientID)) {
        printAndLog(red("[X] Die Client-ID '" + printableName(clientID) +
                        "' ist als Dateiname nicht zulässig! Daten können in VESTRION nicht aktualisiert werden!"));
        return false;
    }

    showNextSteps(konnektorIp, *certificate);
    const std::string commandLine = std::string(tool) + " swrp quorvex config konnektorB64=\"" + konnektorB64 +
                                    "\" ip=" + konnektorIp + " tls=true clientp12=\"./" + clientID + ".p12\" errorlog=\"" +
                                    kErrorLog + "\"";
    const bool succeeded = usableInCommand(konnektorIp) && runCommandLineDiscardingOutput(commandLine) == 0;
    if (!succeeded) {
        printAndLog(red("[X] Konnektor Daten können in VESTRION nicht aktualisiert werden!"));
        return false;
    }
    return reportErrorLog("configureAIS");
}

std::string VESTRION::renderHTML(const AisInfo& aisInfo) {
    std::string html = "<div class='bigcard'><h2>EGK Konnektoren</h2>";
    const Json* egk = isEmptyOrFalse(aisInfo) ? nullptr : findMember(aisInfo, aisinfostructName);
    if (egk && !isEmptyOrFalse(*egk)) {
        const auto shown = [egk](std::initializer_list<const char*> path) {
            return escapeHtml(displayText(valueAt(*egk, path)));
        };
        html += "<h3>Konnektor Info</h3><ul><li><b>Name:</b> " + shown({kKonnektor, "id"}) + "</li><li><b>Port:</b> " +
                shown({kKonnektor, "port"}) + "</li><li><b>TLS:</b> " + shown({kKonnektor, "tls"}) +
                "</li><li><b>ClientID:</b> " + shown({aisClientID}) + "</li></ul><h3>UPGM</h3><ul><li><b>black:</b> " +
                shown({"upgm", "black"}) + "</li><li><b>emp:</b> " + shown({"upgm", "emp"}) + "</li><li><b>kim:</b> " +
                shown({"upgm", "kim"}) + "</li><li><b>nfdm:</b> " + shown({"upgm", "nfdm"}) + "</li></ul>";
    } else {
        html += "<h3><b style='color:red;'>Error</b>: Konnektor Info konnte nicht ermittelt werden</h3>";
    }
    return html + "</div>";
}

}  // namespace qvx
