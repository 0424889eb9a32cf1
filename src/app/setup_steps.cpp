// The steps of the set-up of the new Konnektor: each one function and one row. The menu lists and
// runs them from the rows, phase 2 runs them in the rows' order, a continued run asks each row
// what it kept and whether the Konnektor still shows it, and the summary names them.
#include "app/setup_steps.h"

#include <algorithm>
#include <stdexcept>

#include "app/checks.h"
#include "app/setup_summary.h"
#include "app/snapshot.h"
#include "app/workflow.h"
#include "konnektor/capture_lists.h"
#include "konnektor/client_certificates.h"
#include "konnektor/product_version.h"
#include "konnektor/record_sections.h"
#include "konnektor/smcb_fields.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "report/QVX_Logging.h"
#include "report/protocol_opening.h"
#include "report/protocol_verdict.h"
#include "report/summary_card.h"
#include "util/json_text.h"
#include "util/step_trail.h"

namespace qvx {
namespace {

StepOutcome doneOr(bool complete, StepOutcome otherwise = StepOutcome::WithErrors) {
    return complete ? StepOutcome::Done : otherwise;
}

// The closing line of a step that goes on past failures: green when it was complete, else the
// same words in yellow, pointing at the red lines above.
void reportCompletion(bool complete, const RedLineWatch& watch, std::string_view words) {
    if (complete && !watch.seen()) printAndLog(green("[√] " + std::string(words) + "!"));
    else printAndLog(yellow("[!] " + std::string(words) + " (mit Fehlern, siehe oben)!"));
}

// 2a: the new Konnektor and the snapshot fit together. A failed check leaves an earlier record
// usable for the single entries.
StepOutcome checkVorbedingungenForNewKonnektor(StepContext& c) {
    Step step("checkVorbedingungenForNewKonnektor");
    const double start = wallSeconds();
    // A missing field is named, and then neither warns nor marks anything.
    if (const auto role = c.konnektor.readUmgebung(); role && !role->superAdmin) warnWithoutSuperAdmin(role->user, "F101");
    if (!snapshotAtHand()) return StepOutcome::NotDone;
    KonnektorInfo snapshot = loadSnapshot();
    KonnektorInfo working = snapshot;
    const EndpointRead infoservice = c.konnektor.readInfoservice();
    // A record without "infoservice" leaves the old version undetermined, like one whose read failed.
    const VersionComparison versions = fitRecordToNewKonnektor(working, infoservice.value, Conversion::Announced);
    if (versions.match == VersionMatch::Undetermined) reportVersionCheckNotPossible("F203");
    if (versions.match == VersionMatch::Mismatch) {
        reportVersionMismatch(*versions.newVersion, *versions.oldVersion);
        return StepOutcome::NotDone;
    }
    printAndLog(green("[√] Vorbedingungen geprüft!"));
    c.state.snapshot = std::move(snapshot);
    c.state.working = std::move(working);
    c.state.startTime = start;
    c.state.infoservice = infoservice.value;
    return StepOutcome::Done;
}

// 2b: the requirements lowered, then the settings written back as the snapshot holds them.
StepOutcome setKonnektorConfigs(StepContext& c) {
    Step step("setKonnektorConfigs");
    const RedLineWatch watch;
    // Its failure has been reported; the settings are written all the same.
    bool complete = c.konnektor.disableTLS();
    for (const char* name : sectionsWrittenBack()) {
        const Json* section = usableSection(c.state.working, name);
        complete = section && c.konnektor.storeData(name, *section) && complete;
    }
    reportCompletion(complete, watch, "Endpunkte konfiguriert");
    return doneOr(complete);
}

// 2c: the trust lists.
StepOutcome configureZertifikatsdienst(StepContext& c) {
    Step step("configureZertifikatsdienst");
    const TrustListSetup trust = c.konnektor.crlAndTsl(c.state.working);
    if (trust.filesLoaded) return doneOr(trust.complete);
    printAndLog(
        red("[X] Der Zertifikatsdienst konnte nicht komplett automatisch eingerichtet werden (F217)! Bitte setzen "
            "Sie ggf. benötigte Dateien nun manuell und bestätigen Sie mit [Enter], wenn sie fertig sind..."));
    waitForEnter();
    return StepOutcome::WithErrors;
}

// 2d: the card terminals; the working record then carries the information model with the new
// terminal IDs.
StepOutcome configureKartenterminals(StepContext& c) {
    Step step("configureKartenterminals");
    const TerminalSetup terminals = c.konnektor.addKTs(*c.state.snapshot, c.state.working);
    c.state.activeTerminals = terminals.activeTerminals;
    return doneOr(terminals.complete);
}

// 2e: new SMC-Bs entered into the model, and every SMC-B with its Telematik-ID.
StepOutcome showSMCBs(StepContext& c) {
    Step step("showSMCBs");
    const bool added = c.konnektor.addNewSMCBsToInfomodell(c.state.working);
    const SmcbOverview overview = c.konnektor.getSMCBwithTelematikId(c.state.working);
    printAndLog(yellow("\nSMC-B Zusammenfassung mit TelematikIDs:"));
    for (const auto& smcb : overview.cards) {
        const SmcbSummary card = smcbSummary(smcb);
        printAndLog("> " + card.holder);
        printAndLog(" -> ICCSN: " + card.iccsn);
        printAndLog(" -> Ablaufdatum: " + card.expiry);
        printAndLog(" => TelematikID: " + card.telematikId + "\n");
    }
    return doneOr(added && overview.complete);
}

// 2f: the SMC-B for the registration, its PIN made usable.
StepOutcome chooseAndVerifySMCB(StepContext& c) {
    Step step("chooseAndVerifySMCB");
    const auto card = c.konnektor.prepareSMCBforRegistration(c.state.working);
    c.state.chosenCard = card ? std::optional(iccsnOf(*card)) : std::nullopt;
    return doneOr(card.has_value(), StepOutcome::NotDone);
}

// 2g: client authentication and TLS mandatory, the comfort signature allowed.
StepOutcome configureAuthentication(StepContext& c) {
    Step step("configureAuthentication");
    return doneOr(c.konnektor.requireClientAuthentication(c.state.working));
}

// 2h: the registration, then the network settings, whatever became of the registration.
StepOutcome registerKonnektor(StepContext& c) {
    Step step("registerKonnektor");
    const Registration registration = c.konnektor.registerAtTI(c.state.working, c.state.chosenCard);
    const bool networkStored = c.konnektor.storeNetworkSettings(c.state.working);
    switch (registration) {
        case Registration::Registered: return doneOr(networkStored);
        case Registration::Unconfirmed: return StepOutcome::WithErrors;
        case Registration::NotRegistered: break;
    }
    return StepOutcome::NotDone;
}

// 2i: the client-system certificate and the practice software. "übersprungen" in standalone
// operation: there is no practice software to configure.
StepOutcome configureAIS(StepContext& c) {
    Step step("configureAIS");
    const RedLineWatch watch;
    printAndLog("");
    // Before anything is made: a certificate whose passphrase was shown for nothing is lost.
    if (c.ais.administratorRightsMissing()) {
        printAndLog(
            red("[X] Quorvex läuft ohne Administratorrechte! Bitte beenden Sie Quorvex, starten Sie es per Rechtsklick mit "
                "'Als Administrator ausführen' und wählen Sie Schritt 2i erneut."));
        return StepOutcome::NotDone;
    }
    bool complete = true;
    AisHandover handover{kServerCertificateFile, std::nullopt};
    c.state.clientSystemId.reset();
    if (const auto name = c.ais.getClientCertificateName()) {
        complete = c.konnektor.savePEMCertificate();
        const CertificateIssue issue = c.konnektor.generateClientCertificate(*name);
        if (issue.certificate) {
            handover.clientCertificate = CertificateHandover{issue.certificate->passphrase, std::nullopt};
            if (!issue.certificate->uploaded) handover.clientCertificate->refusedFile = issue.certificate->file;
            else c.state.clientSystemId = *name;
        }
        complete = complete && issue.made() && (!issue.certificate || issue.certificate->uploaded);
    }
    complete = c.ais.configureAIS(c.konnektor.ADR(), c.state.working, handover) && complete;
    // Without practice software nothing was configured: the standalone adapter has said what to do.
    if (c.ais.standalone()) return StepOutcome::Skipped;
    reportCompletion(complete, watch, "AIS-Konfiguration abgeschlossen");
    return doneOr(complete);
}

// 2j: the function test once more.
StepOutcome postCheck(StepContext& c) {
    Step step("postCheck");
    c.state.checkResults = preAndPostCheck(c.konnektor, c.ais);
    return doneOr(routingPassed(*c.state.checkResults));
}

// Before 2j: the trust-list step switched ONLINE off; when the card-terminal step could not switch
// it on again, the post-check would only find the Konnektor's services off.
void repairOnlineScope(StepContext& c) {
    if (!c.konnektor.onlineScopeLeftOff() || !c.state.snapshot) return;
    // A refusal has been reported; the post-check shows what the scope left off means.
    (void)c.konnektor.switchOnlineScopeOn(c.state.working);
}

// 2k: the restart, when the technician wants it now. "übersprungen" when the Konnektor is
// restarted later.
StepOutcome rebootAtTheEnd(StepContext& c) { return askForKonnektorReboot(c.konnektor); }

// 2l: the new Konnektor read back and compared with the snapshot. Repeated on its own, it brings
// the protocol's verdict up to date; within phase 2 the protocol gets it at the end.
StepOutcome verification(StepContext& c) {
    const RedLineWatch watch;
    c.state.comparison = verifyAgainstSnapshot(c.konnektor, c.state.chosenCard);
    if (!c.state.comparison) return StepOutcome::NotDone;
    const StepOutcome outcome = doneOr(c.state.comparison->deviations.empty());
    if (c.singleEntry) {
        const StepResult result{findSetupStep("2l"), withFailuresSeen(outcome, watch.seen())};
        if (replaceVerdictInProtocol(*c.state.comparison, summaryRows({result}).front()) == VerdictUpdate::Replaced)
            announceProtocol(ProtocolNews::Extended);
    }
    return outcome;
}

// A text the progress record keeps under `key`, if it keeps one.
std::optional<std::string> keptText(const Json& kept, const char* key) {
    const Json* value = findMember(kept, key);
    return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

// Texts the progress record keeps under `key`, if it keeps a list of texts there.
std::optional<std::vector<std::string>> keptTexts(const Json& kept, const char* key) {
    const Json* value = findMember(kept, key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : *value) {
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

// The steps in the order of the run; a new step is one more row here and its function above.
constexpr SetupStep kSteps[] = {
    {.id = "2a",
     .menuText = "Vorbedingungen checken",
     .kind = StepKind::Gate,
     .needs = StepNeeds::Login,
     .run = checkVorbedingungenForNewKonnektor,
     .byHand = "Vorbedingungen (Meldungen oben) herstellen, dann Menüpunkt 2 erneut starten"},
    {.id = "2b",
     .menuText = "Endpunkte konfigurieren",
     .kind = StepKind::Run,
     .needs = StepNeeds::Snapshot,
     .run = setKonnektorConfigs,
     .byHand = "Die rot gemeldeten Einstellungen in der Web-Administration prüfen und setzen",
     .stillShown = [](StepContext& c, const Json&) { return c.konnektor.showsSettingsWrittenBack(c.state.working); }},
    {.id = "2c",
     .menuText = "Zertifikatsdienst einrichten",
     .kind = StepKind::Run,
     .needs = StepNeeds::Snapshot,
     .run = configureZertifikatsdienst,
     .byHand = "TSL, CRL und BNetzA-VL von Hand besorgen und in der Web-Administration hochladen",
     // The trust lists leave no mark to ask for: they stand as long as the write-back does.
     .stillShown = [](StepContext&, const Json&) { return true; },
     .reliesOn = "2b"},
    {.id = "2d",
     .menuText = "Kartenterminals einrichten",
     .kind = StepKind::Run,
     .needs = StepNeeds::Snapshot,
     .run = configureKartenterminals,
     .byHand = "Kartenterminals in der Web-Administration hinzufügen, pairen und aktiv setzen; Leistungsumfang ONLINE prüfen",
     .remember = [](const StepContext& c) -> Json {
         return {{"active_terminals", c.state.activeTerminals}, {"model", carriedOverModel(c.state.working)}};
     },
     .restore =
         [](StepContext& c, const Json& kept) {
             c.state.activeTerminals = *keptTexts(kept, "active_terminals");
             restoreCarriedOverModel(c.state.working, kept.at("model"));
         },
     .stillShown =
         [](StepContext& c, const Json& kept) {
             const auto ids = keptTexts(kept, "active_terminals");
             const Json* model = findMember(kept, "model");
             return ids && model && model->is_object() && c.konnektor.showsActiveTerminals(*ids);
         }},
    {.id = "2e",
     .menuText = "SMC-B Karten mit Telematik-ID anzeigen",
     .kind = StepKind::Run,
     .needs = StepNeeds::Snapshot,
     .run = showSMCBs,
     .byHand = "Zuordnung der SMC-Bs im Infomodell in der Web-Administration prüfen",
     .stillShown = [](StepContext& c, const Json&) { return c.konnektor.showsSmcbsInModel(); }},
    {.id = "2f",
     .menuText = "SMC-B PIN-Verifizierung",
     .kind = StepKind::Run,
     .needs = StepNeeds::Snapshot,
     .run = chooseAndVerifySMCB,
     .byHand = "SMC-B stecken bzw. ihre PIN am Kartenterminal ändern oder entsperren, dann Schritte 2f und 2h",
     .remember = [](const StepContext& c) -> Json {
         return c.state.chosenCard ? Json{{"iccsn", c.state.chosenCard->text}} : Json();
     },
     .restore = [](StepContext& c, const Json& kept) { c.state.chosenCard = Iccsn{*keptText(kept, "iccsn")}; },
     // The card is still inserted and in the model; its PIN is never probed.
     .stillShown =
         [](StepContext& c, const Json& kept) {
             const auto iccsn = keptText(kept, "iccsn");
             return iccsn && c.konnektor.showsSmcbInModel(Iccsn{*iccsn});
         }},
    {.id = "2g",
     .menuText = "Authentifizierung (inkl. TLS) einrichten",
     .kind = StepKind::Run,
     .needs = StepNeeds::Snapshot,
     .run = configureAuthentication,
     .byHand = "TLS und Client-Authentifizierung in der Web-Administration verpflichtend setzen",
     .stillShown = [](StepContext& c, const Json&) { return c.konnektor.showsTlsMandatory(); },
     // The endpoint step lowers TLS again.
     .reliesOn = "2b"},
    {.id = "2h",
     .menuText = "Neuen Konnektor registrieren",
     .kind = StepKind::Run,
     .needs = StepNeeds::ChosenSmcb,
     .run = registerKonnektor,
     .byHand = "Vertragsnummer, SMC-B und PIN prüfen, dann Schritte 2f und 2h wiederholen",
     .stillShown = [](StepContext& c, const Json&) { return c.konnektor.showsRegistration(*c.state.snapshot); }},
    {.id = "2i",
     .menuText = "AIS-Konfiguration (inkl. Clientsystem Zertifikat)",
     .kind = StepKind::Run,
     .needs = StepNeeds::Snapshot,
     .run = configureAIS,
     .byHand = "Praxissoftware bzw. Clientsysteme von Hand auf den neuen Konnektor einrichten",
     .remember = [](const StepContext& c) -> Json {
         return c.state.clientSystemId ? Json{{"cs_id", *c.state.clientSystemId}} : Json::object();
     },
     .restore = [](StepContext& c, const Json& kept) { c.state.clientSystemId = keptText(kept, "cs_id"); },
     // Where no certificate was made (standalone, or the technician kept the one there), nothing
     // of it is to be seen.
     .stillShown =
         [](StepContext& c, const Json& kept) {
             const auto csId = keptText(kept, "cs_id");
             return kept.is_object() && (!csId || c.konnektor.showsClientCertificate(*csId));
         }},
    {.id = "2j",
     .menuText = "Post-Check ausführen",
     .kind = StepKind::Run,
     .needs = StepNeeds::Login,
     .run = postCheck,
     .byHand = "Routing, VPN und Netzwerk der Praxis prüfen, dann Menüpunkt 3",
     .before = repairOnlineScope,
     .remember = [](const StepContext& c) -> Json { return c.state.checkResults.value_or(nullptr); },
     .restore = [](StepContext& c, const Json& kept) { c.state.checkResults = kept; },
     .stillShown = [](StepContext&, const Json& kept) { return kept.is_object(); },
     // A check of what the steps before it did: when one of them runs again, so does the check.
     .reliesOnAllBefore = true},
    {.id = "2k",
     .menuText = "Konnektor neustarten",
     .kind = StepKind::Final,
     .needs = StepNeeds::Login,
     .run = rebootAtTheEnd,
     .byHand = "Den Konnektor von Hand neu starten"},
    {.id = "2l",
     .menuText = "Abgleich mit der Sicherung",
     .kind = StepKind::Run,
     .needs = StepNeeds::Snapshot,
     .run = verification,
     .byHand = "Die genannten Einstellungen in der Web-Administration prüfen und setzen, dann Schritt 2l"},
};

}  // namespace

std::span<const SetupStep> setupSteps() { return kSteps; }

const SetupStep* findSetupStep(std::string_view id) {
    const auto hit = std::find_if(std::begin(kSteps), std::end(kSteps), [&](const SetupStep& step) { return step.id == id; });
    return hit == std::end(kSteps) ? nullptr : &*hit;
}

const SetupStep& stepProviding(StepNeeds need) {
    switch (need) {
        case StepNeeds::Login: break;
        case StepNeeds::Snapshot: return stepOfKind(StepKind::Gate);
        case StepNeeds::ChosenSmcb: return *findSetupStep("2f");
    }
    throw std::logic_error("Einrichtung: keine Voraussetzung eines Schritts");
}

const SetupStep& stepOfKind(StepKind kind) {
    const auto hit = std::find_if(std::begin(kSteps), std::end(kSteps), [&](const SetupStep& step) { return step.kind == kind; });
    if (hit == std::end(kSteps)) throw std::logic_error("Einrichtung: kein Schritt dieser Art");
    return *hit;
}

std::string stepName(const SetupStep& step) { return stepLabel(step.id, step.menuText); }

}  // namespace qvx
