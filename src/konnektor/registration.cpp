// Registration of the new Konnektor at the TI, under the old Konnektor's contract.
#include <algorithm>

#include "konnektor/endpoints.h"
#include "konnektor/record_sections.h"
#include "konnektor/registration.h"
#include "konnektor/required_data.h"
#include "report/QVX_Logging.h"
#include "util/json_text.h"
#include "util/record_names.h"
#include "util/step_trail.h"

namespace qvx {

// How the Konnektor shows that the TI access was granted.
bool accessGranted(const Json& value) { return value == "ENABLE" || value == "true" || value == true; }

RegistrationOperations::Shown RegistrationOperations::registrationShown(const Json& contract, const Json** area,
                                                                        EndpointRead* read) {
    EndpointRead answer = access().retrieveData(endpoint::registrationservice);
    const Json* now = answerWith(answer, endpoint::registrationservice, {field::mgmZgdpContractid, field::mgmTiAccessGranted});
    Shown shown = Shown::Unreadable;
    if (now)
        shown = now->at(field::mgmZgdpContractid) == contract && accessGranted(now->at(field::mgmTiAccessGranted))
                    ? Shown::Granted
                    : Shown::NotGranted;
    if (read) {
        *read = std::move(answer);
        if (area) *area = now ? &read->value : nullptr;
    }
    return shown;
}

// The Konnektor's answer to "register" alone does not say that the access was granted: only its
// registration area, read afresh, does.
Registration RegistrationOperations::confirmed(const Json& contract) { return reported(contract, registrationShown(contract)); }

Registration RegistrationOperations::reported(const Json& contract, Shown shown) {
    switch (shown) {
        case Shown::Granted:
            printAndLog(green("[√] Der Konnektor wurde erfolgreich registriert!"));
            printAndLog(green("[√] VPN zur TI wurde aufgebaut!"));
            return Registration::Registered;
        case Shown::NotGranted:
            printAndLog(red("[X] Der TI-Zugang für den Vertrag '" + displayText(contract) +
                            "' ist nicht freigeschaltet; das VPN wurde nicht bestätigt!"));
            return Registration::NotRegistered;
        case Shown::Unreadable: break;
    }
    printAndLog(red("[X] Die Registrierung für den Vertrag '" + displayText(contract) +
                    "' konnte nicht bestätigt werden (Registrierungsstatus nicht lesbar)!"));
    return Registration::Unconfirmed;
}

bool RegistrationOperations::showsRegistration(const KonnektorInfo& info) {
    const Json* saved = findMember(memberOrFalse(info, endpoint::registrationservice), field::mgmZgdpContractid);
    if (!saved) return false;
    const auto answer = access().retrieveData(endpoint::registrationservice);
    if (answer.outcome != ReadOutcome::Answered) return false;
    const Json* contract = findMember(answer.value, field::mgmZgdpContractid);
    const Json* granted = findMember(answer.value, field::mgmTiAccessGranted);
    return contract && *contract == *saved && granted && accessGranted(*granted);
}

Registration RegistrationOperations::registerAtTI(const KonnektorInfo& info, const std::optional<Iccsn>& smcb) {
    Step step("register");
    if (!smcb) {
        printAndLog(red("[X] Keine SMCB für die Registration verfügbar (F222)!"));
        return Registration::NotRegistered;
    }
    // The contract is the old Konnektor's, known only from the snapshot.
    const Json* registration = usableSection(info, endpoint::registrationservice, {field::mgmZgdpContractid});
    if (!registration) {
        printAndLog(red("[X] Der Konnektor konnte nicht registriert werden (F223)!"));
        return Registration::NotRegistered;
    }
    // Only the chosen card matters here: the others' gaps in the model are the SMC-B step's to name.
    const SmcbListing inserted = smcbs().insertedSmcbs();
    if (std::none_of(inserted.cards.begin(), inserted.cards.end(), [&](const Json& card) { return iccsnOf(card) == *smcb; })) {
        printAndLog(red("[X] Die für die Registration verwendete SMC-B (mit der ICCSN '" + smcb->text +
                        "') ist nicht verfügbar (F222)!"));
        return Registration::NotRegistered;
    }
    const Json& contract = registration->at(field::mgmZgdpContractid);

    // A registration happens once: an interrupted set-up, or the step repeated, finds the Konnektor
    // registered under the contract already and sends nothing. The card it was registered with is
    // named when it is not the one chosen now. What cannot be read is not taken for "not registered".
    EndpointRead read;
    const Json* area = nullptr;
    switch (registrationShown(contract, &area, &read)) {
        case Shown::Unreadable:
            printAndLog(
                red(" > Der Registrierungsstatus konnte nicht gelesen werden – die Registrierung wurde nicht ausgeführt."));
            return Registration::NotRegistered;
        case Shown::Granted: {
            printAndLog(" > Die Registrierung ist bereits erledigt – übersprungen.");
            const Json* used = findMember(*area, field::mgmTiAccessGrantedUsedSmcb);
            if (used && displayText(*used) != smcb->text)
                printAndLog(yellow(" > Achtung: Der Konnektor ist mit der SMC-B '" + displayText(*used) +
                                   "' registriert; gewählt wurde die SMC-B '" + smcb->text + "'."));
            return Registration::Registered;
        }
        case Shown::NotGranted: break;
    }

    const Json parameters = {{field::mgmZgdpContractid, contract}, {field::mgmZgdpSmcb, smcb->text}};
    printAndLog(yellow("=> Registrierung: Ggf. müssen Sie dies am Kartenterminal mit einer PIN bestätigen"));
    ActionOutcome sent = access().performAction(endpoint::registerKonnektor, parameters);
    if (sent == ActionOutcome::Unanswered) {
        // The Konnektor may have registered before the answer was lost: its area tells; when it
        // shows no registration, "register" goes once more.
        const Shown shown = registrationShown(contract);
        if (shown != Shown::NotGranted) return reported(contract, shown);
        sent = access().performAction(endpoint::registerKonnektor, parameters);
    }
    if (sent == ActionOutcome::Refused) {
        printAndLog(red("[X] Der Konnektor konnte nicht registriert werden (F223)!"));
        return Registration::NotRegistered;
    }
    return confirmed(contract);
}

}  // namespace qvx
