// The service scope ONLINE, off while the trust lists load and the card terminals are set up.
// Both switches write the snapshot's management area; without it the scope is left as it is.
#include "konnektor/QVX_Konnektor.h"
#include "konnektor/endpoints.h"
#include "konnektor/intended_settings.h"
#include "konnektor/record_sections.h"
#include "report/QVX_Logging.h"

namespace qvx {

void Konnektor::switchOnlineScopeOff(KonnektorInfo& info) {
    Json* management = usableSection(info, endpoint::management, {"MGM_LU_ONLINE"});
    if (!management) return;  // the trust lists load all the same
    if (management->at("MGM_LU_ONLINE") == "DISABLE") {
        printAndLog(green("[√] Leistungsumfang ONLINE ist bereits deaktiviert!"));
        return;
    }
    (*management)["MGM_LU_ONLINE"] = "DISABLE";
    storeData(endpoint::management, *management);  // a refusal has been reported; the scope counts as off
    printAndLog(green("[√] Leistungsumfang ONLINE wurde deaktiviert!"));
}

void Konnektor::switchOnlineScopeOn(KonnektorInfo& info) {
    Json* management = usableSection(info, endpoint::management, {"MGM_LU_ONLINE"});
    if (!management) return;
    (*management)[kOnlineScopeOn.field] = kOnlineScopeOn.value;
    storeData(endpoint::management, *management);
    printAndLog(green("[√] Leistungsumfang ONLINE wurde wieder aktiviert!"));
}

}  // namespace qvx
