// The steps of the set-up of the new Konnektor, one row each: the menu lists and dispatches them,
// phase 2 runs them in this order, the summary names them.
#include "app/setup_steps.h"

#include <algorithm>
#include <array>

#include "app/workflow.h"

namespace qvx {
namespace {

StepOutcome preconditions(StepContext& c) {
    auto loaded = checkVorbedingungenForNewKonnektor(c.konnektor);
    // A failed check leaves an earlier record usable for the single entries.
    if (!loaded) return StepOutcome::NotDone;
    c.state.snapshot = std::move(loaded->info);
    c.state.startTime = loaded->startTime;
    c.state.infoservice = std::move(loaded->infoservice);
    return StepOutcome::Done;
}

StepOutcome endpoints(StepContext& c) { return setKonnektorConfigs(c.konnektor, *c.state.snapshot); }
StepOutcome certificateService(StepContext& c) { return configureZertifikatsdienst(c.konnektor, *c.state.snapshot); }
StepOutcome cardTerminals(StepContext& c) {
    return configureKartenterminals(c.konnektor, *c.state.snapshot, c.state.activeTerminals);
}
StepOutcome smcbs(StepContext& c) { return showSMCBs(c.konnektor, *c.state.snapshot); }

StepOutcome chooseSmcb(StepContext& c) {
    c.state.smcb = chooseAndVerifySMCB(c.konnektor, *c.state.snapshot);
    return c.state.smcb ? StepOutcome::Done : StepOutcome::NotDone;
}

StepOutcome authentication(StepContext& c) { return configureAuthentication(c.konnektor, *c.state.snapshot); }
StepOutcome registration(StepContext& c) { return registerKonnektor(c.konnektor, *c.state.snapshot, c.state.smcb); }
StepOutcome practiceSoftware(StepContext& c) { return configureAIS(c.konnektor, *c.state.snapshot, c.ais); }

StepOutcome postCheck(StepContext& c) {
    c.state.checkResults = preAndPostCheck(c.konnektor, c.ais);
    return StepOutcome::Done;
}

StepOutcome reboot(StepContext& c) { return askForKonnektorReboot(c.konnektor); }

StepOutcome verification(StepContext& c) {
    c.state.comparison = verifyAgainstSnapshot(c.konnektor, c.state.smcb);
    return c.state.comparison ? StepOutcome::Done : StepOutcome::NotDone;
}

constexpr std::array<SetupStep, 12> kSteps = {{
    {"2a", "Vorbedingungen checken", StepNeeds::Login, preconditions,
     "Vorbedingungen (Meldungen oben) herstellen, dann Menüpunkt 2 erneut starten", false},
    {"2b", "Endpunkte konfigurieren", StepNeeds::Snapshot, endpoints,
     "Die rot gemeldeten Einstellungen in der Web-Administration prüfen und setzen", true},
    {"2c", "Zertifikatsdienst einrichten", StepNeeds::Snapshot, certificateService,
     "TSL, CRL und BNetzA-VL von Hand besorgen und in der Web-Administration hochladen", true},
    {"2d", "Kartenterminals einrichten", StepNeeds::Snapshot, cardTerminals,
     "Kartenterminals in der Web-Administration hinzufügen, pairen und aktiv setzen; Leistungsumfang ONLINE prüfen", true},
    {"2e", "SMC-B Karten mit Telematik-ID anzeigen", StepNeeds::Snapshot, smcbs,
     "Zuordnung der SMC-Bs im Infomodell in der Web-Administration prüfen", true},
    {"2f", "SMC-B PIN-Verifizierung", StepNeeds::Snapshot, chooseSmcb,
     "SMC-B stecken bzw. ihre PIN am Kartenterminal ändern oder entsperren, dann Schritte 2f und 2h", true},
    {"2g", "Authentifizierung (inkl. TLS) einrichten", StepNeeds::Snapshot, authentication,
     "TLS und Client-Authentifizierung in der Web-Administration verpflichtend setzen", true},
    {"2h", "Neuen Konnektor registrieren", StepNeeds::ChosenSmcb, registration,
     "Vertragsnummer, SMC-B und PIN prüfen, dann Schritte 2f und 2h wiederholen", true},
    {"2i", "AIS-Konfiguration (inkl. Clientsystem Zertifikat)", StepNeeds::Snapshot, practiceSoftware,
     "Praxissoftware bzw. Clientsysteme von Hand auf den neuen Konnektor einrichten", true},
    {"2j", "Post-Check ausführen", StepNeeds::Login, postCheck, "Routing, VPN und Netzwerk der Praxis prüfen, dann Menüpunkt 3",
     true},
    {"2k", "Konnektor neustarten", StepNeeds::Login, reboot, "Den Konnektor von Hand neu starten", false},
    {"2l", "Abgleich mit der Sicherung", StepNeeds::Snapshot, verification,
     "Die genannten Einstellungen in der Web-Administration prüfen und setzen, dann Schritt 2l", true},
}};

}  // namespace

std::span<const SetupStep> setupSteps() { return kSteps; }

const SetupStep* findSetupStep(std::string_view id) {
    const auto hit = std::find_if(kSteps.begin(), kSteps.end(), [&](const SetupStep& step) { return step.id == id; });
    return hit == kSteps.end() ? nullptr : &*hit;
}

}  // namespace qvx
