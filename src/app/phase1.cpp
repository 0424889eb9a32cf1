// Phase 1: capture of the old Konnektor, deregistration and the protocol.
#include <utility>

#include "app/product_version.h"
#include "app/snapshot.h"
#include "app/workflow.h"
#include "konnektor/endpoints.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "report/QVX_HtmlRenderer.h"
#include "report/QVX_Logging.h"
#include "util/json_text.h"
#include "util/step_trail.h"
#include "util/strings.h"

namespace qvx {
namespace {

// The endpoints read after "umgebung" and "infoservice", in the record's order, with their family.
struct Read {
    const char* entity;
    const char* family;
    bool ignoreError = false;
};
const Read kRemainingReads[] = {
    {endpoint::cards, endpoint::jsonData},
    {endpoint::cardservice, endpoint::jsonRetrieve},
    {endpoint::cardterminals, endpoint::jsonData},
    {endpoint::cardterminalservice, endpoint::jsonRetrieve},
    {endpoint::certificateservice, endpoint::jsonRetrieve},
    {endpoint::protocolservice, endpoint::jsonRetrieve},
    {endpoint::lanwanservice, endpoint::jsonRetrieve},
    {endpoint::vpnservice, endpoint::jsonRetrieve},
    {endpoint::registrationservice, endpoint::jsonRetrieve},
    {endpoint::ntpservice, endpoint::jsonRetrieve},
    {endpoint::dnsservice, endpoint::jsonRetrieve},
    {endpoint::management, endpoint::jsonRetrieve},
    {endpoint::clientsysteme, endpoint::jsonRetrieve},
    {endpoint::clientsystemCertificates, endpoint::jsonArraydata},
    {endpoint::authenticationCertificates, endpoint::jsonArraydata, true},
    {endpoint::fmvsdm, endpoint::jsonRetrieve},
    {endpoint::usermanagement, endpoint::jsonRetrieve},
    {endpoint::users, endpoint::jsonArraydata},
    {endpoint::update, endpoint::jsonRetrieve},
    {endpoint::signservice, endpoint::jsonRetrieve},
    {endpoint::infomodell, endpoint::jsonData},
};

constexpr std::string_view kForbiddenCharacters = "&<>\"'/";

// A failed read is kept in the record as false.
Json orFalse(std::optional<Json> value) { return value ? std::move(*value) : Json(false); }

void waitForEnter() { readLine(""); }

void warnAboutRole(const Json& umgebung) {
    if (umgebung.at("ROLE") == "SuperAdmin") return;
    printAndLog(red("\nAchtung: Der Benutzer '" + displayText(umgebung.at("USER")) +
                    "' hat keine SuperAdmin-Berechtigung (F004)! Dadurch können mehrere Konfigurationen nicht "
                    "vorgenommen werden!\nDrücken Sie [ENTER], wenn Sie trotzdem fortfahren wollen ..."));
    waitForEnter();
}

// False when the Konnektor is too old to be carried over.
bool versionAcceptable(const Json& infoservice) {
    const auto version = productTypeVersion(infoservice);
    if (!version) {
        printAndLog(red("\nAchtung: Die Versionsprüfung konnte nicht durchgeführt werden (F103)! Bitte fahren Sie nur "
                        "mit [ENTER] fort, wenn die Produktversion der beiden Konnektoren identisch ist ..."));
        waitForEnter();
        return true;
    }
    if (*version < 4) {
        printAndLog(red("\nAchtung: Die Versionsprüfung hat ergeben, dass die Produktversion des Konnektors zu alt ist "
                        "(unter Version 4.*.*)! Bitte aktualisieren Sie den Konnektor (F102)!"));
        return false;
    }
    return true;
}

void markReferenceEnvironment(Konnektor& konnektor, const Json& umgebung) {
    if (umgebung.at("IS_PRODUCTIVE") == false) konnektor.setDevEnv();
}

}  // namespace

bool checkForSpecialCharacters(const Json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.find_first_of(kForbiddenCharacters) == std::string::npos) return false;
        printAndLog(red(" > Ungültiger Wert: '" + text + "'"));
        return true;
    }
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value)
            if (checkForSpecialCharacters(element)) return true;
    }
    return false;
}

std::optional<CaptureResult> gatherInfo(Konnektor& konnektor, AIS_Dispatcher& ais) {
    Step step("gatherInfo");
    printAndLog("\n----------\nIm folgenden werden alle relevanten Konfigurationen des Konnektors ermittelt.\n"
                "Nachdem dieser Vorgang erfolgreich abgeschlossen wurde, kann die Netzwerkverbindung des alten "
                "Konnektors getrennt werden.\n----------\n");
    const double start = wallSeconds();
    KonnektorInfo info = Json::object();

    info[endpoint::umgebung] = orFalse(konnektor.retrieveData(endpoint::umgebung));
    warnAboutRole(info[endpoint::umgebung]);
    markReferenceEnvironment(konnektor, info[endpoint::umgebung]);

    info[endpoint::infoservice] = orFalse(konnektor.retrieveData(endpoint::infoservice));
    if (!versionAcceptable(info[endpoint::infoservice])) return std::nullopt;

    for (const auto& read : kRemainingReads)
        info[read.entity] = orFalse(konnektor.getData(read.entity, read.family, read.ignoreError));

    if (checkForSpecialCharacters(info[endpoint::infomodell])) {
        printAndLog(red("\nAchtung: Im Infomodell befinden sich Sonderzeichen (F104)! Dies ist in der neusten "
                        "Softwareversion nicht mehr erlaubt!"));
        return std::nullopt;
    }
    Json hostnames = Json::array();
    for (const auto& terminal : info[endpoint::cardterminals].at("rows")) hostnames.push_back(terminal.at("HOSTNAME"));
    if (checkForSpecialCharacters(hostnames)) {
        printAndLog(red("\nAchtung: Im Hostnamen eines Kartenterminals befinden sich Sonderzeichen (F105)! Dies ist in "
                        "der neusten Softwareversion nicht mehr erlaubt!\nBitte Ändern Sie den entsprechenden Hostnamen "
                        "am Kartenterminal."));
        return std::nullopt;
    }
    printAndLog(green(" [√] Alle Informationen wurden erfolgreich vom Konnektor gesammelt."));

    info["ais"] = ais.gatherInformation(konnektor.ADR(), info);
    info["checkResults"] = preAndPostCheck(konnektor, ais);

    saveSnapshot(info);
    printAndLog(green("\n=> Alle Informationen wurden gesichert -> 'old_konnektor_info.json'"));
    return CaptureResult{start, std::move(info)};
}

void deregisterKonnektor(Konnektor& konnektor) {
    Step step("deregisterKonnektor");
    printAndLog(yellow("\nDer Konnektor muss deregistriert werden, bevor ein neuer Konnektor registriert werden kann.\n"
                       "Ggf. muss die Deregistrierung am Kartenterminal - mit der zur Registrierung verwendeten SMC-B - "
                       "bestätigt werden.\nSoll dies jetzt ausgeführt werden (j/n)?"));
    if (isYes(readLine("=> "))) konnektor.deregister();
}

bool createProtocol1(std::optional<double> startTime, AIS_Dispatcher& ais) {
    Step step("createProtocol1");
    if (!snapshotExists()) {
        printAndLog(red(" [X] Die Datei 'old_konnektor_info.json' existiert im aktuellen Verzeichnis nicht (F201)!"));
        return false;
    }
    const KonnektorInfo info = loadSnapshot();
    printAndLog({"\n-----", yellow("Nächste Schritte"), "-----"});
    printAndLog(coloured("Starten Sie den 2. Teil dieses Skripts, sobald der neue Konnektor angeschlossen ist.",
                         Colour::None));
    printAndLog("----------------------------\n");
    if (startTime)
        printAndLog("Informationen wurden gesammelt in " + std::to_string(roundHalfEven(wallSeconds() - *startTime)) +
                    " Sekunden.");
    renderHTML(info, ais);
    printAndLog(green("=> Protokoll wurde erstellt -> 'Quorvex-Protokoll.html'"));
    switch (openWithAssociatedApp(kProtocolFile)) {
        case OpenOutcome::NoOpener:
        case OpenOutcome::Failed:
            printAndLog(yellow(" > Das Protokoll konnte nicht automatisch geöffnet werden. Bitte öffnen Sie "
                               "'Quorvex-Protokoll.html' selbst."));
            break;
        case OpenOutcome::Opened:
        case OpenOutcome::NotWanted: break;
    }
    deleteLogCache();
    return true;
}

void runP1(Konnektor& konnektor, AIS_Dispatcher& ais) {
    Step step("runP1");
    const auto capture = gatherInfo(konnektor, ais);
    if (!capture) return;
    deregisterKonnektor(konnektor);
    createProtocol1(capture->startTime, ais);
}

}  // namespace qvx
