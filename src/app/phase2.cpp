// Phase 2: the new Konnektor, set up from the snapshot of the old one.
#include "app/checks.h"
#include "app/setup_run.h"
#include "app/snapshot.h"
#include "app/workflow.h"
#include "konnektor/capture_lists.h"
#include "konnektor/endpoints.h"
#include "konnektor/product_version.h"
#include "konnektor/record_sections.h"
#include "konnektor/smcb_fields.h"
#include "konnektor/umgebung.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "report/QVX_Logging.h"
#include "util/json_text.h"
#include "util/step_trail.h"
#include "util/strings.h"

namespace qvx {
namespace {

// False when the new Konnektor's product type version rules the swap out. A record without
// "infoservice" leaves the old version undetermined, like one whose read failed.
bool versionsCompatible(KonnektorInfo& info, const Json& freshInfoservice) {
    const auto versions = compareProductTypeVersions(memberOrFalse(info, endpoint::infoservice), freshInfoservice);
    switch (versions.match) {
        case VersionMatch::Undetermined: reportVersionCheckNotPossible("F203"); return true;
        case VersionMatch::Same: return true;
        case VersionMatch::ConvertToPtv4: convertPTV5toPTV4(info); return true;
        case VersionMatch::Mismatch: break;
    }
    printAndLog(red("\nAchtung: Die Versionsprüfung hat ergeben, dass die Produktversion des neuen Konnektors (Version " +
                    std::to_string(*versions.newVersion) + ") nicht mit der des alten Konnektors (Version " +
                    std::to_string(*versions.oldVersion) +
                    ") übereinstimmt (F202)! Dies muss vor dem Tausch des Konnektors "
                    "sichergestellt werden!"));
    return false;
}

// The closing line of a step that goes on past failures: green when nothing failed, else the same
// words in yellow, pointing at the red lines above.
void reportCompletion(const RedLineWatch& watch, std::string_view words) {
    if (!watch.seen()) printAndLog(green("[√] " + std::string(words) + "!"));
    else printAndLog(yellow("[!] " + std::string(words) + " (mit Fehlern, siehe oben)!"));
}

}  // namespace

std::optional<Preconditions> checkVorbedingungenForNewKonnektor(Konnektor& konnektor) {
    Step step("checkVorbedingungenForNewKonnektor");
    const double start = wallSeconds();
    const auto umgebung = konnektor.retrieveData(endpoint::umgebung);
    // A missing field is named, and then neither warns nor marks anything.
    if (const auto role = roleIn(umgebung, konnektor.User()); role && !role->superAdmin)
        warnWithoutSuperAdmin(role->user, "F101");
    if (referenceEnvironmentIn(umgebung)) konnektor.setDevEnv();
    if (!snapshotAtHand()) return std::nullopt;
    KonnektorInfo info = loadSnapshot();
    const auto freshInfoservice = konnektor.retrieveData(endpoint::infoservice);
    if (!versionsCompatible(info, freshInfoservice.value)) return std::nullopt;
    printAndLog(green("[√] Vorbedingungen geprüft!"));
    return Preconditions{std::move(info), start, freshInfoservice.value};
}

StepOutcome setKonnektorConfigs(Konnektor& konnektor, KonnektorInfo& info) {
    Step step("setKonnektorConfigs");
    const RedLineWatch watch;
    (void)konnektor.disableTLS();  // its failure has been reported; the endpoints are written all the same
    for (const char* name : sectionsWrittenBack())
        if (const Json* section = usableSection(info, name)) (void)konnektor.storeData(name, *section);
    reportCompletion(watch, "Endpunkte konfiguriert");
    return StepOutcome::Done;
}

StepOutcome configureZertifikatsdienst(Konnektor& konnektor, KonnektorInfo& info) {
    Step step("configureZertifikatsdienst");
    if (konnektor.crlAndTsl(info)) return StepOutcome::Done;
    printAndLog(
        red("[X] Der Zertifikatsdienst konnte nicht komplett automatisch eingerichtet werden (F217)! Bitte setzen "
            "Sie ggf. benötigte Dateien nun manuell und bestätigen Sie mit [Enter], wenn sie fertig sind..."));
    waitForEnter();
    return StepOutcome::WithErrors;
}

StepOutcome configureKartenterminals(Konnektor& konnektor, KonnektorInfo& info, std::vector<std::string>& activeTerminals) {
    Step step("configureKartenterminals");
    activeTerminals = konnektor.addKTs(info);
    return StepOutcome::Done;
}

StepOutcome showSMCBs(Konnektor& konnektor, KonnektorInfo& info) {
    Step step("showSMCBs");
    (void)konnektor.addNewSMCBsToInfomodell(info);  // what kept it from adding cards has been reported
    const auto smcbs = konnektor.getSMCBwithTelematikId(info);
    printAndLog(yellow("\nSMC-B Zusammenfassung mit TelematikIDs:"));
    for (const auto& smcb : smcbs) {
        const SmcbSummary card = smcbSummary(smcb);
        printAndLog("> " + card.holder);
        printAndLog(" -> ICCSN: " + card.iccsn);
        printAndLog(" -> Ablaufdatum: " + card.expiry);
        printAndLog(" => TelematikID: " + card.telematikId + "\n");
    }
    return StepOutcome::Done;
}

std::optional<Json> chooseAndVerifySMCB(Konnektor& konnektor, KonnektorInfo& info) {
    Step step("chooseAndVerifySMCB");
    return konnektor.prepareSMCBforRegistration(info);
}

StepOutcome configureAuthentication(Konnektor& konnektor, KonnektorInfo& info) {
    Step step("configureAuthentication");
    konnektor.requireClientAuthentication(info);
    return StepOutcome::Done;
}

StepOutcome registerKonnektor(Konnektor& konnektor, KonnektorInfo& info, const std::optional<Json>& smcb) {
    Step step("registerKonnektor");
    const bool registered = konnektor.registerAtTI(info, smcb);
    if (konnektor.DEV_ENV()) {
        printAndLog("Das Setzen des Endpunktes 'lanwanservice' wird in der Referenzumgebung übersprungen.");
    } else if (const Json* network = usableSection(info, endpoint::lanwanservice)) {
        (void)konnektor.storeData(endpoint::lanwanservice, *network);  // a refusal has been reported
    }
    return registered ? StepOutcome::Done : StepOutcome::NotDone;
}

StepOutcome configureAIS(Konnektor& konnektor, KonnektorInfo& info, AIS_Dispatcher& ais) {
    Step step("configureAIS");
    const RedLineWatch watch;
    printAndLog("");
    // Before anything is made: a certificate whose passphrase was shown for nothing is lost.
    if (ais.administratorRightsMissing()) {
        printAndLog(
            red("[X] Quorvex läuft ohne Administratorrechte! Bitte beenden Sie Quorvex, starten Sie es per Rechtsklick mit "
                "'Als Administrator ausführen' und wählen Sie Schritt 2i erneut."));
        return StepOutcome::NotDone;
    }
    std::optional<CertificateHandover> certificate;
    if (const auto name = ais.getClientCertificateName()) {
        (void)konnektor.savePEMCertificate();  // a missing server certificate has been reported
        if (const auto issued = konnektor.generateClientCertificate(*name)) {
            certificate = CertificateHandover{issued->passphrase, std::nullopt};
            if (!issued->uploaded) certificate->refusedFile = issued->file;
        }
    }
    ais.configureAIS(konnektor.ADR(), info, certificate);
    // Without practice software nothing was configured: the standalone adapter has said what to do.
    if (ais.standalone()) return StepOutcome::Skipped;
    reportCompletion(watch, "AIS-Konfiguration abgeschlossen");
    return StepOutcome::Done;
}

void configNew(Konnektor& konnektor, AIS_Dispatcher& ais, SetupState& state) {
    Step step("configNew");
    state = SetupState{};
    SetupRun run(konnektor, ais, state);
    run.all();
}

}  // namespace qvx
