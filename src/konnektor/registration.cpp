// Registration of the new Konnektor at the TI, under the old Konnektor's contract.
#include <algorithm>

#include "konnektor/QVX_Konnektor.h"
#include "konnektor/endpoints.h"
#include "konnektor/record_sections.h"
#include "report/QVX_Logging.h"
#include "util/json_text.h"
#include "util/step_trail.h"

namespace qvx {

void Konnektor::registerAtTI(const KonnektorInfo& info, const std::optional<Json>& smcb) {
    Step step("register");
    if (!smcb) {
        printAndLog(red("[X] Keine SMCB für die Registration verfügbar (F222)!"));
        return;
    }
    // The contract is the old Konnektor's, known only from the snapshot.
    const Json* registration = usableSection(info, endpoint::registrationservice, {"MGM_ZGDP_CONTRACTID"});
    if (!registration) {
        printAndLog(red("[X] Der Konnektor konnte nicht registriert werden (F223)!"));
        return;
    }
    const Json& iccsn = smcb->at("ICCSN");
    const auto inserted = getSMCBs(info);
    if (std::none_of(inserted.begin(), inserted.end(), [&](const Json& card) { return card.at("ICCSN") == iccsn; })) {
        printAndLog(red("[X] Die für die Registration verwendete SMC-B (mit der ICCSN '" + displayText(iccsn) +
                        "') ist nicht verfügbar (F222)!"));
        return;
    }
    const Json parameters = {{"MGM_ZGDP_CONTRACTID", registration->at("MGM_ZGDP_CONTRACTID")}, {"MGM_ZGDP_SMCB", iccsn}};
    printAndLog(yellow("=> Registrierung: Ggf. müssen Sie dies am Kartenterminal mit einer PIN bestätigen"));
    if (performData(endpoint::registerKonnektor, parameters)) {
        printAndLog(green("[√] Der Konnektor wurde erfolgreich registriert!"));
        printAndLog(green("[√] VPN zur TI wurde aufgebaut!"));
    } else {
        printAndLog(red("[X] Der Konnektor konnte nicht registriert werden (F223)!"));
    }
}

}  // namespace qvx
