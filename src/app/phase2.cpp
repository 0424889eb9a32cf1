// Phase 2: the new Konnektor, set up from the snapshot of the old one.
#include "app/checks.h"
#include "app/product_version.h"
#include "app/snapshot.h"
#include "app/workflow.h"
#include "konnektor/endpoints.h"
#include "konnektor/record_sections.h"
#include "konnektor/required_data.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "report/QVX_HtmlRenderer.h"
#include "report/QVX_Logging.h"
#include "util/json_text.h"
#include "util/step_trail.h"

namespace qvx {
namespace {

// Written back unchanged, in this order, by the endpoint step.
const char* const kEndpointsWrittenBack[] = {
    endpoint::cardservice,        endpoint::cardterminalservice,
    endpoint::certificateservice, endpoint::protocolservice,
    endpoint::vpnservice,         endpoint::dnsservice,
    endpoint::management,         endpoint::fmvsdm,
    endpoint::usermanagement,     endpoint::update,
    endpoint::infomodell,
};

// False when the new Konnektor's product type version rules the swap out. A record without
// "infoservice" leaves the old version undetermined, like one whose read failed.
bool versionsCompatible(KonnektorInfo& info, const Json& freshInfoservice) {
    const auto oldVersion = productTypeVersion(memberOrFalse(info, endpoint::infoservice));
    const auto newVersion = productTypeVersion(freshInfoservice);
    if (!oldVersion || !newVersion) {
        reportVersionCheckNotPossible("F203");
        return true;
    }
    if (*oldVersion == *newVersion) return true;
    if (*oldVersion == 5 && *newVersion == 4) {
        convertPTV5toPTV4(info);
        return true;
    }
    printAndLog(red("\nAchtung: Die Versionsprüfung hat ergeben, dass die Produktversion des neuen Konnektors (Version " +
                    std::to_string(*newVersion) + ") nicht mit der des alten Konnektors (Version " + std::to_string(*oldVersion) +
                    ") übereinstimmt (F202)! Dies muss vor dem Tausch des Konnektors "
                    "sichergestellt werden!"));
    return false;
}

}  // namespace

std::optional<Preconditions> checkVorbedingungenForNewKonnektor(Konnektor& konnektor) {
    Step step("checkVorbedingungenForNewKonnektor");
    const double start = wallSeconds();
    const auto umgebung = konnektor.retrieveData(endpoint::umgebung);
    // A missing field is named, and then neither warns nor marks anything.
    if (const Json* answer = answerWith(umgebung, endpoint::umgebung, {"ROLE"}))
        warnWithoutSuperAdmin(*answer, konnektor.User(), "F101");
    if (const Json* answer = answerWith(umgebung, endpoint::umgebung, {"IS_PRODUCTIVE"}))
        markReferenceEnvironment(konnektor, *answer);
    if (!snapshotExists()) {
        printAndLog(red(" [X] Die Datei 'old_konnektor_info.json' existiert im aktuellen Verzeichnis nicht (F201)!"));
        return std::nullopt;
    }
    KonnektorInfo info = loadSnapshot();
    const auto freshInfoservice = konnektor.retrieveData(endpoint::infoservice);
    if (!versionsCompatible(info, freshInfoservice.value)) return std::nullopt;
    printAndLog(green("[√] Vorbedingungen geprüft!"));
    return Preconditions{std::move(info), start};
}

void setKonnektorConfigs(Konnektor& konnektor, KonnektorInfo& info) {
    Step step("setKonnektorConfigs");
    konnektor.disableTLS();
    for (const char* name : kEndpointsWrittenBack)
        if (const Json* section = usableSection(info, name)) konnektor.storeData(name, *section);
    printAndLog(green("[√] Endpunkte konfiguriert!"));
}

void configureZertifikatsdienst(Konnektor& konnektor, KonnektorInfo& info) {
    Step step("configureZertifikatsdienst");
    if (konnektor.crlAndTsl(info)) return;
    printAndLog(
        red("[X] Der Zertifikatsdienst konnte nicht komplett automatisch eingerichtet werden (F217)! Bitte setzen "
            "Sie ggf. benötigte Dateien nun manuell und bestätigen Sie mit [Enter], wenn sie fertig sind..."));
    waitForEnter();
}

KonnektorInfo& configureKartenterminals(Konnektor& konnektor, KonnektorInfo& info) {
    Step step("configureKartenterminals");
    return konnektor.addKTs(info);
}

void showSMCBs(Konnektor& konnektor, KonnektorInfo& info) {
    Step step("showSMCBs");
    konnektor.addNewSMCBsToInfomodell(info);
    const auto smcbs = konnektor.getSMCBwithTelematikId(info);
    printAndLog(yellow("\nSMC-B Zusammenfassung mit TelematikIDs:"));
    for (const auto& smcb : smcbs) {
        printAndLog("> " + displayText(smcb.at("CARDHOLDERNAME")));
        printAndLog(" -> ICCSN: " + displayText(smcb.at("ICCSN")));
        printAndLog(" -> Ablaufdatum: " + displayText(smcb.at("CERTEXPIRATIONDATE")));
        printAndLog(" => TelematikID: " + displayText(smcb.at("TELEMATIKID")) + "\n");
    }
}

std::optional<Json> chooseAndVerifySMCB(Konnektor& konnektor, KonnektorInfo& info) {
    Step step("chooseAndVerifySMCB");
    return konnektor.prepareSMCBforRegistration(info);
}

void configureAuthentication(Konnektor& konnektor, KonnektorInfo& info) {
    Step step("configureAuthentication");
    konnektor.requireClientAuthentication(info);
}

void registerKonnektor(Konnektor& konnektor, KonnektorInfo& info, const std::optional<Json>& smcb) {
    Step step("registerKonnektor");
    konnektor.registerAtTI(info, smcb);
    if (konnektor.DEV_ENV()) {
        printAndLog("Das Setzen des Endpunktes 'lanwanservice' wird in der Referenzumgebung übersprungen.");
    } else if (const Json* network = usableSection(info, endpoint::lanwanservice)) {
        konnektor.storeData(endpoint::lanwanservice, *network);
    }
}

void configureAIS(Konnektor& konnektor, KonnektorInfo& info, AIS_Dispatcher& ais) {
    Step step("configureAIS");
    printAndLog("");
    // Before anything is made: a certificate whose passphrase was shown for nothing is lost.
    if (ais.administratorRightsMissing()) {
        printAndLog(
            red("[X] Quorvex läuft ohne Administratorrechte! Bitte beenden Sie Quorvex, starten Sie es per Rechtsklick mit "
                "'Als Administrator ausführen' und wählen Sie Schritt 2i erneut."));
        return;
    }
    std::optional<std::string> passphrase;
    if (const auto name = ais.getClientCertificateName()) {
        konnektor.savePEMCertificate();
        passphrase = konnektor.generateClientCertificate(*name);
    }
    ais.configureAIS(konnektor.ADR(), info, passphrase);
    printAndLog(green("[√] AIS-Konfiguration abgeschlossen!"));
}

void configNew(Konnektor& konnektor, AIS_Dispatcher& ais) {
    Step step("configNew");
    auto preconditions = checkVorbedingungenForNewKonnektor(konnektor);
    if (!preconditions) return;
    KonnektorInfo& info = preconditions->info;
    setKonnektorConfigs(konnektor, info);
    configureZertifikatsdienst(konnektor, info);
    configureKartenterminals(konnektor, info);
    showSMCBs(konnektor, info);
    const auto smcb = chooseAndVerifySMCB(konnektor, info);
    configureAuthentication(konnektor, info);
    registerKonnektor(konnektor, info, smcb);
    configureAIS(konnektor, info, ais);
    const Json checkResults = preAndPostCheck(konnektor, ais);
    const auto comparison = verifyAgainstSnapshot(konnektor);
    printAndLog("\nAutomatische Konfiguration fertiggestellt in " +
                std::to_string(roundHalfEven(wallSeconds() - preconditions->startTime)) + " Sekunden.\n");
    askForKonnektorReboot(konnektor);
    addPostcheckToHTML(checkResults, comparison ? &*comparison : nullptr);
}

}  // namespace qvx
