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

namespace {

// How the Konnektor shows that the TI access was granted.
bool accessGranted(const Json& value) { return value == "ENABLE" || value == "true" || value == true; }

}  // namespace

// The Konnektor's answer to "register" alone does not say that the access was granted: only its
// registration area, read afresh, does.
bool RegistrationOperations::registrationConfirmed(const Json& contract) {
    const auto answer = access().retrieveData(endpoint::registrationservice);
    const Json* now = answerWith(answer, endpoint::registrationservice, {field::mgmZgdpContractid, field::mgmTiAccessGranted});
    if (now && now->at(field::mgmZgdpContractid) == contract && accessGranted(now->at(field::mgmTiAccessGranted))) return true;
    printAndLog(red("[X] Der TI-Zugang für den Vertrag '" + displayText(contract) +
                    "' ist nicht freigeschaltet; das VPN wurde nicht bestätigt!"));
    return false;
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

// A registration happens once: an interrupted set-up, or the step repeated, finds the Konnektor
// registered under the contract already and sends nothing. The card it was registered with is
// named when it is not the one chosen now.
bool RegistrationOperations::alreadyRegistered(const Json& contract, const Iccsn& chosen) {
    const auto answer = access().retrieveData(endpoint::registrationservice);
    const Json* now = answer.outcome == ReadOutcome::Answered ? &answer.value : nullptr;
    const Json* shownContract = now ? findMember(*now, field::mgmZgdpContractid) : nullptr;
    const Json* granted = now ? findMember(*now, field::mgmTiAccessGranted) : nullptr;
    if (!shownContract || *shownContract != contract || !granted || !accessGranted(*granted)) return false;
    printAndLog(" > Die Registrierung ist bereits erledigt – übersprungen.");
    const Json* used = findMember(*now, field::mgmTiAccessGrantedUsedSmcb);
    if (used && displayText(*used) != chosen.text)
        printAndLog(yellow(" > Achtung: Der Konnektor ist mit der SMC-B '" + displayText(*used) +
                           "' registriert; gewählt wurde die SMC-B '" + chosen.text + "'."));
    return true;
}

bool RegistrationOperations::registerAtTI(const KonnektorInfo& info, const std::optional<Iccsn>& smcb) {
    Step step("register");
    if (!smcb) {
        printAndLog(red("[X] Keine SMCB für die Registration verfügbar (F222)!"));
        return false;
    }
    // The contract is the old Konnektor's, known only from the snapshot.
    const Json* registration = usableSection(info, endpoint::registrationservice, {field::mgmZgdpContractid});
    if (!registration) {
        printAndLog(red("[X] Der Konnektor konnte nicht registriert werden (F223)!"));
        return false;
    }
    const auto inserted = smcbs().getSMCBs(info);
    if (std::none_of(inserted.begin(), inserted.end(), [&](const Json& card) { return iccsnOf(card) == *smcb; })) {
        printAndLog(red("[X] Die für die Registration verwendete SMC-B (mit der ICCSN '" + smcb->text +
                        "') ist nicht verfügbar (F222)!"));
        return false;
    }
    const Json& contract = registration->at(field::mgmZgdpContractid);
    if (alreadyRegistered(contract, *smcb)) return true;
    const Json parameters = {{field::mgmZgdpContractid, contract}, {field::mgmZgdpSmcb, smcb->text}};
    printAndLog(yellow("=> Registrierung: Ggf. müssen Sie dies am Kartenterminal mit einer PIN bestätigen"));
    if (!access().performData(endpoint::registerKonnektor, parameters)) {
        printAndLog(red("[X] Der Konnektor konnte nicht registriert werden (F223)!"));
        return false;
    }
    if (!registrationConfirmed(contract)) return false;
    printAndLog(green("[√] Der Konnektor wurde erfolgreich registriert!"));
    printAndLog(green("[√] VPN zur TI wurde aufgebaut!"));
    return true;
}

}  // namespace qvx
