// Security requirements, clock, restart and deregistration of the Konnektor.
#include "konnektor/settings.h"
#include "konnektor/capture_lists.h"
#include "konnektor/configuration_comparison.h"
#include "konnektor/endpoints.h"
#include "konnektor/intended_settings.h"
#include "konnektor/record_sections.h"
#include "konnektor/registration.h"
#include "konnektor/required_data.h"
#include "platform/clock.h"
#include "report/QVX_Logging.h"
#include "util/record_names.h"
#include "util/step_trail.h"

namespace qvx {
namespace {

// Whether the registration area, read afresh, shows the TI access withdrawn.
bool showsNoAccess(KonnektorSession& konnektor) {
    const auto answer = konnektor.retrieveData(endpoint::registrationservice);
    const Json* now = answerWith(answer, endpoint::registrationservice, {field::mgmTiAccessGranted});
    return now && !accessGranted(now->at(field::mgmTiAccessGranted));
}

}  // namespace

// An area that could not be read, or lacks a field, is neither changed nor written back: a store
// replaces the whole area, so writing what little we have would wipe the rest of it.
bool SettingsOperations::disableTLS() {
    KonnektorSession& konnektor = access();
    Step step("disableTLS");
    bool lowered = true;
    auto sign = konnektor.retrieveData(endpoint::signservice);
    if (Json* signature = answerWith(sign, endpoint::signservice, {field::sakComfortSignature})) {
        if (signature->at(field::sakComfortSignature) != "DISABLE") {
            (*signature)[field::sakComfortSignature] = "DISABLE";
            if (!konnektor.storeData(endpoint::signservice, *signature)) {
                printAndLog(red("[X] Komfortsignatur konnte nicht temporär deaktiviert werden!"));
                return false;
            }
        }
    } else {
        lowered = false;  // the TLS settings are still lowered: the write-back needs them more
    }
    auto clientAnswer = konnektor.retrieveData(endpoint::clientsysteme);
    Json* clients = answerWith(clientAnswer, endpoint::clientsysteme, {field::anclTlsMandatory, field::anclCautMandatory});
    if (!clients) return false;
    if (clients->at(field::anclTlsMandatory) != "DISABLE" || clients->at(field::anclCautMandatory) != "DISABLE") {
        (*clients)[field::anclTlsMandatory] = "DISABLE";
        (*clients)[field::anclCautMandatory] = "DISABLE";
        if (!konnektor.storeData(endpoint::clientsysteme, *clients)) {
            printAndLog(red("[X] TLS konnte nicht temporär deaktiviert werden!"));
            return false;
        }
    }
    return lowered;
}

bool SettingsOperations::makeTLSMandatory() {
    KonnektorSession& konnektor = access();
    Step step("makeTLSMandatory");
    auto answer = konnektor.retrieveData(endpoint::clientsysteme);
    Json* clients = answerWith(answer, endpoint::clientsysteme, {field::anclTlsMandatory});
    if (!clients) return false;
    if (clients->at(field::anclTlsMandatory) == "ENABLE") {
        printAndLog(green("[√] TLS ist bereits verpflichtend -> Keine Änderung"));
        return true;
    }
    (*clients)[kTlsMandatory.field] = kTlsMandatory.value;
    (*clients)[field::anclCautMandatory] = "ENABLE";
    if (!konnektor.storeData(endpoint::clientsysteme, *clients)) return false;
    printAndLog(green("[√] TLS wurde auf verpflichtend gesetzt!"));
    return true;
}

bool SettingsOperations::showsTlsMandatory() {
    KonnektorSession& konnektor = access();
    const auto answer = konnektor.retrieveData(endpoint::clientsysteme);
    const Json* clients = answer.outcome == ReadOutcome::Answered ? findMember(answer.value, kTlsMandatory.field) : nullptr;
    return clients && *clients == kTlsMandatory.value;
}

bool SettingsOperations::showsSettingsWrittenBack(const KonnektorInfo& record) {
    KonnektorInfo now = Json::object();
    for (const char* name : sectionsOnlyWrittenBack()) {
        const EndpointSource& source = captureSourceOf(name);
        now[name] = access().getData(source.entity, source.family, source.ignoreError).value;
    }
    return showsSectionsAsWritten(record, now, sectionsOnlyWrittenBack());
}

bool SettingsOperations::requireClientAuthentication(KonnektorInfo& info) {
    KonnektorSession& konnektor = access();
    // A section the snapshot lacks gets no fields of ours: three fields alone would replace the
    // new Konnektor's whole area. Each failure has been reported; the next setting follows.
    bool clientsStored = false;
    if (Json* clients = usableSection(info, endpoint::clientsysteme)) {
        for (const auto& setting : kClientAuthentication) (*clients)[setting.field] = setting.value;
        clientsStored = konnektor.storeData(endpoint::clientsysteme, *clients);
    }
    const bool tlsMandatory = makeTLSMandatory();
    bool signatureStored = false;
    if (Json* signature = usableSection(info, endpoint::signservice)) {
        for (const auto& setting : kComfortSignature) (*signature)[setting.field] = setting.value;
        signatureStored = konnektor.storeData(endpoint::signservice, *signature);
    }
    return clientsStored && tlsMandatory && signatureStored;
}

bool SettingsOperations::setTime() {
    Step step("setTime");
    const std::string now = nowAsConsoleStamp();
    if (access().performData(endpoint::setSystemtime, Json{{"TIME_TO_SET", now}})) {
        printAndLog(green("[√] Konnektor-Systemzeit wurde eingestellt auf " + now));
        return true;
    }
    printAndLog(red("[X] Konnektor-Systemzeit konnte nicht eingestellt werden (F251)!"));
    return false;
}

bool SettingsOperations::reboot() {
    Step step("reboot");
    bool refused = false;
    try {
        refused = access().performAction(endpoint::reboot, Json::object()) == ActionOutcome::Refused;
    } catch (const TransportError&) {
        // An answer cut short tells nothing: the Konnektor may be going down for its restart.
    }
    if (refused) {
        printAndLog(red("[X] Der Konnektor konnte nicht neu gestartet werden! Bitte starten Sie ihn von Hand neu."));
        return false;
    }
    printAndLog(green("Der Konnektor wird neu gestartet. Dies wird einige Zeit in Anspruch nehmen."));
    return true;
}

bool SettingsOperations::deregister() {
    Step step("deregister");
    KonnektorSession& konnektor = access();
    // What the Konnektor reports now counts, not what a saved record says.
    // Without the contract data nothing is sent, and the Konnektor stays registered.
    const auto answer = konnektor.retrieveData(endpoint::registrationservice);
    const Json* registration = answerWith(answer, endpoint::registrationservice, {field::mgmZgdpContractid, field::mgmZgdpSmcb});
    bool deregistered = false;
    if (registration) {
        const Json parameters{{field::mgmZgdpContractid, registration->at(field::mgmZgdpContractid)},
                              {field::mgmZgdpSmcb, registration->at(field::mgmZgdpSmcb)}};
        switch (konnektor.performAction(endpoint::deregister, parameters)) {
            case ActionOutcome::Accepted: deregistered = true; break;
            case ActionOutcome::Refused: break;
            // The answer was lost, perhaps after the deregistration: the area read afresh tells.
            case ActionOutcome::Unanswered: deregistered = showsNoAccess(konnektor); break;
        }
    }
    if (deregistered) {
        printAndLog(green("[√] Der Konnektor wurde erfolgreich deregistriert!"));
    } else {
        printAndLog(red("[X] Der Konnektor konnte nicht deregistriert werden (F111)!"));
    }
    return deregistered;
}

bool SettingsOperations::storeNetworkSettings(const KonnektorInfo& info) {
    KonnektorSession& konnektor = access();
    if (konnektor.DEV_ENV()) {
        printAndLog("Das Setzen des Endpunktes 'lanwanservice' wird in der Referenzumgebung übersprungen.");
        return true;
    }
    const Json* network = usableSection(info, endpoint::lanwanservice);
    return network && konnektor.storeData(endpoint::lanwanservice, *network);
}

}  // namespace qvx
